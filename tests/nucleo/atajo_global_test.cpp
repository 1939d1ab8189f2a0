/*
 * Follows a shortcut's text through the host: it is parsed into modifiers and a key, its keys
 * become virtual key codes, comprobarAtajo judges whether it can be used, and registrarAtajos and
 * anularAtajos hold or release a whole list of them. The system's facility is replaced by sets of
 * strings in memory, so a test compares the exact set held before and after a call. An accepted
 * check answers JSON whose "vigilar" is null or the list of codes to watch. Refusals are compared
 * by their Spanish text, in the tables only by its beginning. The last test puts the page's
 * wrapper over the same facility and checks that losing the document releases what the page held.
 */
#include "atajo_global.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "atajos_de_la_pagina.h"
#include "atajos_globales.h"
#include "ordenes_de_atajos.h"
#include "teclas_virtuales.h"

namespace moltrex {
namespace {

// Each modifier word sets its own flag, and the key keeps its code name untranslated:
// "Control+Numpad1" gives control and the text "Numpad1". Modifiers are optional, so "F8" alone
// parses with the four flags false.
TEST(AnalizarAtajo, ModificadoresYUnaTecla) {
    const struct {
        const char* texto;
        bool control, alt, shift, super;
        const char* tecla;
    } casos[] = {
        {"Control+KeyM", true, false, false, false, "KeyM"},
        {"F8", false, false, false, false, "F8"},
        {"Pause", false, false, false, false, "Pause"},
        {"Control+Numpad1", true, false, false, false, "Numpad1"},
        {"Control+Alt+Shift+Super+KeyA", true, true, true, true, "KeyA"},
        {"Alt+Space", false, true, false, false, "Space"},
    };
    for (const auto& caso : casos) {
        const auto atajo = analizarAtajo(caso.texto);
        // ASSERT ends the test here, because the lines below read valor(), which a refused text
        // does not have.
        ASSERT_TRUE(atajo.ok()) << caso.texto;
        EXPECT_EQ(atajo.valor().control, caso.control) << caso.texto;
        EXPECT_EQ(atajo.valor().alt, caso.alt) << caso.texto;
        EXPECT_EQ(atajo.valor().shift, caso.shift) << caso.texto;
        EXPECT_EQ(atajo.valor().super, caso.super) << caso.texto;
        EXPECT_EQ(atajo.valor().tecla, caso.tecla) << caso.texto;
    }
}

TEST(AnalizarAtajo, LoQueNoSePuedeRegistrar) {
    // Each text breaks the form in its own way: nothing at all, modifiers without a key, two
    // ordinary keys, an empty part at either end or in the middle, a modifier written twice.
    // "KeyA+KeyB" fails here although comprobarAtajo accepts such pairs, so this parser is only
    // for shortcuts with one ordinary key.
    for (const char* texto : {"", "Control", "Control+Alt", "KeyA+KeyB", "Control+", "+KeyM",
                              "Control+Control+KeyM", "Control++KeyM"}) {
        const auto atajo = analizarAtajo(texto);
        ASSERT_FALSE(atajo.ok()) << texto;
        // rfind with position 0 can match only at the start, so the result is 0 exactly when the
        // error begins with this prefix. The refused text must be quoted in it as it was written,
        // even when empty.
        EXPECT_EQ(atajo.error().rfind(std::string("El atajo «") + texto + "»", 0), 0u)
            << atajo.error();
    }
}

TEST(TeclaVirtual, DeCodigoYDeVuelta) {
    // A 0 means that the code name has no virtual key here. Letters and digits take their ASCII
    // values (KeyA 65, Digit0 48) and function keys run as 111 + n, so F12 is 123 and F24, the
    // last one, 135. Near misses such as "F01" or "Keya" must give 0; otherwise two spellings
    // would share one code and the way back could not return both.
    const struct {
        const char* codigo;
        int virtual_;
    } casos[] = {
        {"KeyA", 65}, {"KeyZ", 90},   {"Digit0", 48}, {"Digit9", 57}, {"F1", 112},
        {"F12", 123}, {"F24", 135},   {"F25", 0},     {"F0", 0},      {"F01", 0},
        {"Keya", 0},  {"Numpad1", 0}, {"Space", 0},   {"KeyAB", 0},   {"F", 0},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(teclaVirtualDeCodigo(caso.codigo), caso.virtual_) << caso.codigo;
        // Only real codes are taken back to a name; 0 stands for several refused texts and has no
        // single one to return.
        if (caso.virtual_ != 0) {
            EXPECT_EQ(codigoDeTeclaVirtual(caso.virtual_), caso.codigo);
        }
    }
    // The way back also names modifiers, which the table above leaves out. A code without a name
    // gives an empty text, not an error.
    EXPECT_EQ(codigoDeTeclaVirtual(17), "Control");
    EXPECT_EQ(codigoDeTeclaVirtual(91), "MetaLeft");
    EXPECT_EQ(codigoDeTeclaVirtual(92), "");
    EXPECT_EQ(codigoDeTeclaVirtual(200), "");
}

// A facility that keeps what is registered and refuses what another program holds.
class AtajosDePrueba : public AtajosGlobales {
public:
    FormaDeAtajos forma() const override { return FormaDeAtajos::x11; }
    explicit AtajosDePrueba(std::set<std::string> ajenos) : ajenos_(std::move(ajenos)) {}

    // Refuses before touching the set. The success value tells whether this call added the
    // shortcut: true for a new one, false for one already held. With that, a caller that has to
    // undo its work can tell its own registrations from earlier ones.
    Resultado<bool> registrar(const std::string& atajo) override {
        if (ajenos_.count(atajo) != 0) {
            return Resultado<bool>::fallo("La combinación «" + atajo +
                                          "» ya la usa otro programa.");
        }
        return Resultado<bool>::exito(registrados.insert(atajo).second);
    }
    // Releasing something that is not held is a success with the value false, never a refusal.
    Resultado<bool> anular(const std::string& atajo) override {
        return Resultado<bool>::exito(registrados.erase(atajo) != 0);
    }
    // As an X keyboard without media keys.
    bool conoceTecla(const std::string& codigo) const override { return codigo != "AudioVolumeUp"; }

    // Public so that a test can set the starting state without going through registrar and compare
    // the whole set afterwards.
    std::set<std::string> registrados;

private:
    std::set<std::string> ajenos_;
};

TEST(ComprobarAtajo, LaRutaOElMotivo) {
    const std::string dosTeclas =
        "Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.";
    const std::string largo =
        "Con dos o más teclas normales, como mucho cuatro teclas en total, contando Ctrl, Alt, "
        "Shift y Win.";
    // With one ordinary key the answer is null, however many modifiers there are:
    // "Super+Shift+Alt+Control+KeyA" passes with five keys. With two or more, the answer lists the
    // codes, modifiers first: "Control+Alt+KeyQ+KeyW" gives 17, 18, 81, 87. That is the limit of
    // four, so adding Shift to it is refused. Keys without a code in teclaVirtualDeCodigo, such as
    // Space or Numpad1, are accepted alone but not in such a chord.
    const struct {
        const char* atajo;
        const char* respuesta;  // the answer's JSON, or empty when refused
        std::string motivo;     // the refusal's beginning
    } casos[] = {
        {"Control+KeyM", R"({"vigilar":null})", ""},
        {"Control+NumpadEnter", R"({"vigilar":null})", ""},
        {"Pause", R"({"vigilar":null})", ""},
        {"Control+AudioVolumeUp", "",
         "Este equipo no tiene forma de usar la tecla AudioVolumeUp en un atajo."},
        {"KeyQ+KeyW", R"({"vigilar":[81,87]})", ""},
        {"Super+Shift+Alt+Control+KeyA", R"({"vigilar":null})", ""},
        {"Control+Alt+KeyQ+KeyW", R"({"vigilar":[17,18,81,87]})", ""},
        {"Shift+Super+F1+Digit2", R"({"vigilar":[16,91,112,50]})", ""},
        {"KeyA+KeyB+KeyC+KeyD", R"({"vigilar":[65,66,67,68]})", ""},
        {"KeyA+Space", "", dosTeclas},
        {"Control+Numpad1+Numpad2", "", dosTeclas},
        {"Control+Alt+Shift+KeyQ+KeyW", "", largo},
        {"KeyA+KeyB+KeyC+KeyD+KeyE", "", largo},
        {"KeyA+KeyA", "", "El atajo «KeyA+KeyA» no se puede registrar: repite una tecla."},
        {"Control+Control+KeyM", "", "El atajo «Control+Control+KeyM»"},
        {"Control", "", "El atajo «Control» no se puede registrar: le falta la tecla."},
        {"", "", "El atajo «»"},
        {"Control++KeyM", "", "El atajo «Control++KeyM»"},
    };
    const AtajosDePrueba atajos({});
    for (const auto& caso : casos) {
        // The inner pair starts with a string, so nlohmann builds the object {"atajo": ...} from
        // these braces and not an array.
        const auto resultado = comprobarAtajo(atajos, {{"atajo", caso.atajo}});
        if (std::string(caso.respuesta).empty()) {
            ASSERT_FALSE(resultado.ok()) << caso.atajo;
            EXPECT_EQ(resultado.error().rfind(caso.motivo, 0), 0u) << resultado.error();
        } else {
            ASSERT_TRUE(resultado.ok()) << caso.atajo << ": " << resultado.error();
            EXPECT_EQ(resultado.valor(), nlohmann::json::parse(caso.respuesta)) << caso.atajo;
        }
    }
    // A missing argument and one of the wrong type get the same message; a list is refused even
    // when it holds a single valid text.
    for (const char* argumentos : {R"({})", R"({"atajo":7})", R"({"atajo":["F8"]})"}) {
        const auto mal = comprobarAtajo(atajos, nlohmann::json::parse(argumentos));
        ASSERT_FALSE(mal.ok()) << argumentos;
        EXPECT_EQ(mal.error(), "El argumento atajo tiene que ser un texto.");
    }
}

// With "paraHablar" an accepted shortcut is always answered with codes here, even with one
// ordinary key: "Control+KeyM" gives [17,77], where the test above gets null.
TEST(ComprobarAtajo, LaTeclaParaHablar) {
    const std::string ocupada = "La tecla ";
    const std::string ilegible = "Este equipo no puede leer la tecla ";
    // The clash is judged key by key against "silenciar": "KeyW" is refused because "KeyQ+KeyW"
    // contains it, and "Shift+F8" because of F8. "Control" alone fails for lack of a key, not for
    // sharing the modifier. An empty "silenciar", as in the CapsLock row, leaves nothing to clash
    // with.
    const struct {
        const char* atajo;
        const char* silenciar;
        const char* respuesta;  // the answer's JSON, or empty when refused
        std::string motivo;     // the refusal's beginning
    } casos[] = {
        // A single key without modifiers is watched, never grabbed.
        {"KeyV", "Control+KeyM", R"({"vigilar":[86]})", ""},
        {"Space", "Control+KeyM", R"({"vigilar":[32]})", ""},
        {"CapsLock", "", R"({"vigilar":[20]})", ""},
        {"Backquote", "Control+KeyM", R"({"vigilar":[192]})", ""},
        {"Numpad0", "F8", R"({"vigilar":[96]})", ""},
        {"F13", "F8", R"({"vigilar":[124]})", ""},
        {"Control+KeyM", "F8", R"({"vigilar":[17,77]})", ""},
        {"Alt+KeyQ+KeyW", "F8", R"({"vigilar":[18,81,87]})", ""},
        // The mute shortcut's own ordinary keys are refused, its modifiers are not.
        {"KeyM", "Control+KeyM", "", ocupada + "KeyM ya es del atajo para silenciarte."},
        {"Shift+F8", "F8", "", ocupada + "F8 ya es del atajo para silenciarte."},
        {"KeyW", "KeyQ+KeyW", "", ocupada + "KeyW ya es del atajo para silenciarte."},
        {"Control", "Control+KeyM", "", "El atajo «Control» no se puede registrar"},
        // Keys the watcher cannot read from another program's focus.
        {"NumpadEnter", "F8", "", ilegible + "NumpadEnter"},
        {"AudioVolumeUp", "F8", "", ilegible + "AudioVolumeUp"},
        {"Control+Alt+Shift+KeyQ+KeyW", "F8", "", "Para hablar, como mucho cuatro teclas"},
    };
    const AtajosDePrueba atajos({});
    for (const auto& caso : casos) {
        const nlohmann::json argumentos = {
            {"atajo", caso.atajo}, {"paraHablar", true}, {"silenciar", caso.silenciar}};
        const auto resultado = comprobarAtajo(atajos, argumentos);
        if (std::string(caso.respuesta).empty()) {
            ASSERT_FALSE(resultado.ok()) << caso.atajo;
            EXPECT_EQ(resultado.error().rfind(caso.motivo, 0), 0u) << resultado.error();
        } else {
            ASSERT_TRUE(resultado.ok()) << caso.atajo << ": " << resultado.error();
            EXPECT_EQ(resultado.valor(), nlohmann::json::parse(caso.respuesta)) << caso.atajo;
        }
    }
}

TEST(TeclaVirtual, LasQueSeLeenParaHablarVanYVuelven) {
    for (const auto nombre : kTeclasConNombre) {
        const int tecla = teclaVirtualParaHablar(nombre);
        // The one named key without a code for talking; it must give 0, which is what lets the
        // check refuse it as unreadable.
        if (nombre == "NumpadEnter") {
            EXPECT_EQ(tecla, 0);
            continue;
        }
        ASSERT_NE(tecla, 0) << nombre;
        EXPECT_EQ(codigoDeTeclaVirtual(tecla), nombre);
        // The mute shortcut's chords keep their own, narrower set.
        EXPECT_EQ(teclaVirtualDeCodigo(nombre), 0) << nombre;
    }
}

TEST(RegistrarAtajos, TodosONinguno) {
    using S = std::set<std::string>;
    // The undo depends on what each registration reported. From {"F8"}, the list F8, Pause,
    // Alt+KeyK reports false, true and a refusal, so only Pause is released and F8 stays. In F8,
    // F8, Alt+KeyK from an empty set, the second F8 reports false, yet the first was new and F8
    // must go.
    const struct {
        S antes;
        const char* argumentos;
        bool ok;
        S despues;
    } casos[] = {
        {{}, R"({"atajos":["F8","Control+KeyM"]})", true, {"F8", "Control+KeyM"}},
        {{"F8"}, R"({"atajos":["F8","Pause"]})", true, {"F8", "Pause"}},
        {{}, R"({"atajos":[]})", true, {}},
        // A refusal undoes what this call registered...
        {{}, R"({"atajos":["F8","Pause","Alt+KeyK"]})", false, {}},
        {{}, R"({"atajos":["F8","F8","Alt+KeyK"]})", false, {}},
        // ...and nothing that earlier calls had registered.
        {{"F8"}, R"({"atajos":["F8","Pause","Alt+KeyK"]})", false, {"F8"}},
        {{"F8", "Pause"}, R"({"atajos":["Pause","F9","F8","Alt+KeyK"]})", false, {"F8", "Pause"}},
        // Arguments that are not a list of strings touch nothing.
        {{"F8"}, R"({})", false, {"F8"}},
        {{"F8"}, R"({"atajos":"F9"})", false, {"F8"}},
        {{"F8"}, R"({"atajos":["F9",7]})", false, {"F8"}},
    };
    for (const auto& caso : casos) {
        AtajosDePrueba atajos({"Alt+KeyK"});
        atajos.registrados = caso.antes;
        const auto resultado = registrarAtajos(atajos, nlohmann::json::parse(caso.argumentos));
        EXPECT_EQ(resultado.ok(), caso.ok) << caso.argumentos;
        EXPECT_EQ(atajos.registrados, caso.despues) << caso.argumentos;
    }
}

// The facility's own reason must come out of registrarAtajos unchanged, since it names the
// shortcut that failed; a malformed list gets a message about the argument instead.
TEST(RegistrarAtajos, ElMotivoDelRechazoLlegaALaPagina) {
    AtajosDePrueba atajos({"Alt+KeyK"});
    const auto ocupado =
        registrarAtajos(atajos, nlohmann::json::parse(R"({"atajos":["F8","Alt+KeyK"]})"));
    ASSERT_FALSE(ocupado.ok());
    EXPECT_EQ(ocupado.error(), "La combinación «Alt+KeyK» ya la usa otro programa.");
    const auto mal = registrarAtajos(atajos, nlohmann::json::parse(R"({"atajos":[true]})"));
    ASSERT_FALSE(mal.ok());
    EXPECT_EQ(mal.error(), "El argumento atajos tiene que ser una lista de textos.");
}

// "F9" was never held and the second "Pause" is already gone, yet the call succeeds: releasing is
// idempotent. A list with a wrong element is refused and releases nothing.
TEST(AnularAtajos, SoloLosNombrados) {
    AtajosDePrueba atajos({});
    atajos.registrados = {"F8", "Pause", "Control+KeyM"};
    const auto resultado =
        anularAtajos(atajos, nlohmann::json::parse(R"({"atajos":["Pause","F9","Pause"]})"));
    EXPECT_TRUE(resultado.ok());
    EXPECT_EQ(atajos.registrados, (std::set<std::string>{"F8", "Control+KeyM"}));
    EXPECT_FALSE(anularAtajos(atajos, nlohmann::json::parse(R"({"atajos":[1]})")).ok());
    EXPECT_EQ(atajos.registrados, (std::set<std::string>{"F8", "Control+KeyM"}));
}

// A facility the test keeps hold of while the page's wrapper owns it.
class AtajosPrestados : public AtajosGlobales {
public:
    FormaDeAtajos forma() const override { return FormaDeAtajos::x11; }
    // The wrapper takes ownership through a unique_ptr, so it destroys this forwarder and not the
    // facility behind it. Only a reference is kept, so the real one has to outlive it.
    explicit AtajosPrestados(AtajosDePrueba& real) : real_(real) {}
    Resultado<bool> registrar(const std::string& atajo) override { return real_.registrar(atajo); }
    Resultado<bool> anular(const std::string& atajo) override { return real_.anular(atajo); }
    bool conoceTecla(const std::string& codigo) const override { return real_.conoceTecla(codigo); }

private:
    AtajosDePrueba& real_;
};

TEST(AtajosDeLaPagina, AlPerderElDocumentoSeVaTodoLoSuyo) {
    // Declared before the wrapper, hence destroyed after it, which keeps the forwarder's reference
    // valid to the end.
    AtajosDePrueba real({"Alt+KeyK"});
    AtajosDeLaPagina pagina(std::make_unique<AtajosPrestados>(real));
    EXPECT_TRUE(
        registrarAtajos(pagina, nlohmann::json::parse(R"({"atajos":["F8","Pause"]})")).ok());
    EXPECT_TRUE(anularAtajos(pagina, nlohmann::json::parse(R"({"atajos":["Pause"]})")).ok());
    // A refused call leaves nothing of its own behind, here or in the facility.
    EXPECT_FALSE(
        registrarAtajos(pagina, nlohmann::json::parse(R"({"atajos":["Control+KeyM","Alt+KeyK"]})"))
            .ok());
    // Control+KeyM was undone by the refused call. Had the wrapper kept it as held, this could
    // succeed without reaching the facility, and the comparison with real.registrados would show
    // it missing.
    EXPECT_TRUE(pagina.registrar("Control+KeyM").ok());
    EXPECT_EQ(real.registrados, (std::set<std::string>{"F8", "Control+KeyM"}));

    pagina.anularTodos();
    EXPECT_EQ(real.registrados, std::set<std::string>{});
    // The next document starts afresh.
    EXPECT_TRUE(pagina.registrar("F8").ok());
    // A second round shows that the wrapper goes on recording after it has been emptied, so a
    // later document's shortcuts are released too.
    pagina.anularTodos();
    EXPECT_EQ(real.registrados, std::set<std::string>{});
}

}  // namespace
}  // namespace moltrex
