// The pure parts of the shortcuts' desktop forms: the keys written as the desktops write them,
// the commands of the local channel, the desktop's repeated activations, the choice of a form,
// and the push-to-talk command that reads the key once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "disparadores.h"
#include "forma_de_atajos.h"
#include "ordenes_de_atajos.h"
#include "ordenes_del_escritorio.h"
#include "pulsaciones_del_escritorio.h"
#include "teclas_vigiladas.h"

namespace moltrex {
namespace {

// The order of the modifiers is fixed by the notation, not by the text:
// "Super+Shift+Alt+Control+F8" comes out as CTRL+ALT+SHIFT+LOGO+F8 for the portal and
// Control+Mod1+Shift+Mod4+F8 for sway. The key's name is the same in both, with letters in lower
// case. A shortcut that cannot be written gives nullopt, never a partial text.
TEST(DisparadorDelPortal, NuestroAtajoEnLaFormaDelEscritorio) {
    const struct {
        const char* atajo;
        std::optional<std::string> portal;
        std::optional<std::string> sway;
    } casos[] = {
        {"Control+KeyM", "CTRL+m", "Control+m"},
        {"KeyV", "v", "v"},
        {"Super+Shift+Alt+Control+F8", "CTRL+ALT+SHIFT+LOGO+F8", "Control+Mod1+Shift+Mod4+F8"},
        {"Control+Digit1", "CTRL+1", "Control+1"},
        {"F24", "F24", "F24"},
        {"Space", "space", "space"},
        {"Alt+Enter", "ALT+Return", "Mod1+Return"},
        {"PageUp", "Prior", "Prior"},
        {"Quote", "apostrophe", "apostrophe"},
        {"IntlBackslash", "less", "less"},
        {"Numpad7", "KP_7", "KP_7"},
        {"Control+NumpadEnter", "CTRL+KP_Enter", "Control+KP_Enter"},
        // Not one key behind modifiers, or a key the desktops have no name for.
        {"KeyQ+KeyW", std::nullopt, std::nullopt},
        {"Control", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"Control+AudioVolumeUp", std::nullopt, std::nullopt},
        {"Control+F25", std::nullopt, std::nullopt},
        {"Control+Keym", std::nullopt, std::nullopt},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(disparadorDelPortal(caso.atajo), caso.portal) << caso.atajo;
        EXPECT_EQ(combinacionDeSway(caso.atajo), caso.sway) << caso.atajo;
    }
}

// A key added to kTeclasConNombre needs an xkbcommon name as well, or this fails.
TEST(DisparadorDelPortal, CadaTeclaConNombreLoTieneEnElEscritorio) {
    for (const auto tecla : kTeclasConNombre) {
        EXPECT_TRUE(nombreXkbDeTecla(tecla).has_value()) << tecla;
    }
}

// The mute shortcut needs one line, since it acts on the press alone. Talking needs a pair on the
// same key, --hablar on the press and --callar on the release. --no-repeat keeps sway from running
// the command again and again while the key is held down.
TEST(LineasParaSway, SilenciarAlPulsarYHablarMientrasSeSostiene) {
    EXPECT_EQ(lineasParaSway("Control+KeyM", "KeyV"),
              (std::vector<std::string>{
                  "bindsym --no-repeat Control+m exec moltrex --silenciar",
                  "bindsym --no-repeat v exec moltrex --hablar",
                  "bindsym --release v exec moltrex --callar",
              }));
    // A chord with two ordinary keys has no sway notation, so neither line of the pair is written;
    // an empty mute shortcut likewise adds none.
    EXPECT_EQ(lineasParaSway("", "Control+KeyQ+KeyW"), std::vector<std::string>{});
    EXPECT_EQ(lineasParaSway("F8", "").size(), 1u);
}

TEST(OrdenesDelEscritorio, ArgumentosYLineas) {
    EXPECT_EQ(ordenDeArgumento("--silenciar"), OrdenDelEscritorio::silenciar);
    EXPECT_EQ(ordenDeArgumento("--hablar"), OrdenDelEscritorio::hablar);
    EXPECT_EQ(ordenDeArgumento("--callar"), OrdenDelEscritorio::callar);
    // The argument has to match whole and in the same case: a missing dash, a capital or an added
    // value gives no command.
    for (const char* otro : {"silenciar", "-silenciar", "--Silenciar", "--silenciar=1", "--", ""}) {
        EXPECT_EQ(ordenDeArgumento(otro), std::nullopt) << otro;
    }
    // What lineaDeOrden writes is read back by the reader as the same single command, so both ends
    // of the channel must change together. Each command gets a fresh reader.
    for (const auto orden :
         {OrdenDelEscritorio::silenciar, OrdenDelEscritorio::hablar, OrdenDelEscritorio::callar}) {
        LectorDeOrdenes lector;
        const auto leidas = lector.leer(lineaDeOrden(orden));
        ASSERT_TRUE(leidas.ok());
        EXPECT_EQ(leidas.valor(), std::vector<OrdenDelEscritorio>{orden});
    }
}

TEST(OrdenesDelEscritorio, LoQueNoEsUnaOrdenSeRechazaYNoHaceNada) {
    using O = OrdenDelEscritorio;
    // A line must be exactly a command, so a trailing space or a carriage return refuses it. One
    // bad line refuses its whole piece: in "silenciar\nborrar\n" the valid first command is not
    // delivered. Seventeen characters without a line end are refused at once, which keeps a sender
    // from growing the pending text without limit. The null byte case gives its length, 8, because
    // a string built from the bare literal would stop at the null and leave "hablar", an
    // unfinished line rather than a bad one.
    const struct {
        const char* nombre;
        std::vector<std::string> trozos;
        std::vector<O> antes;  // what the pieces before the refused one carried
    } casos[] = {
        {"desconocida", {"borrar\n"}, {}},
        {"mayúsculas", {"SILENCIAR\n"}, {}},
        {"con espacio", {"hablar \n"}, {}},
        {"retorno de carro", {"hablar\r\n"}, {}},
        {"vacía", {"\n"}, {}},
        {"byte nulo", {std::string("hablar\0\n", 8)}, {}},
        {"mezclada en un trozo", {"silenciar\nborrar\n"}, {}},
        {"demasiado larga sin fin", {std::string(17, 'a')}, {}},
        {"después de una buena", {"hablar\n", "x\n"}, {O::hablar}},
    };
    for (const auto& caso : casos) {
        LectorDeOrdenes lector;
        std::vector<O> hechas;
        bool rechazada = false;
        for (const auto& trozo : caso.trozos) {
            const auto leidas = lector.leer(trozo);
            if (!leidas) {
                rechazada = true;
                break;
            }
            // Commands from earlier pieces count as carried out; a later refusal does not take
            // them back.
            hechas.insert(hechas.end(), leidas.valor().begin(), leidas.valor().end());
        }
        EXPECT_TRUE(rechazada) << caso.nombre;
        EXPECT_EQ(hechas, caso.antes) << caso.nombre;
        // Nothing more is read from a refused connection.
        EXPECT_FALSE(lector.leer("hablar\n").ok()) << caso.nombre;
    }
}

// The reader keeps an unfinished line between calls: "hab" waits, the empty piece changes nothing,
// and "lar\n" completes hablar. "silen" stays pending, so it is neither returned nor refused.
TEST(OrdenesDelEscritorio, UnaOrdenPartidaEnVariosTrozosCuenta) {
    LectorDeOrdenes lector;
    ASSERT_TRUE(lector.leer("hab").ok());
    EXPECT_TRUE(lector.leer("").valor().empty());
    const auto leidas = lector.leer("lar\ncallar\nsilen");
    ASSERT_TRUE(leidas.ok());
    EXPECT_EQ(leidas.valor(), (std::vector<OrdenDelEscritorio>{OrdenDelEscritorio::hablar,
                                                               OrdenDelEscritorio::callar}));
}

TEST(PulsacionesDelEscritorio, LasActivacionesRepetidasNoCuentan) {
    using A = AtajoDelEscritorio;
    PulsacionesDelEscritorio pulsaciones;
    // The rows run in order on one object, so each depends on those before it. A result holds the
    // new state only when it changed: the first press gives true, its repeats nullopt, the release
    // false. The two shortcuts are tracked apart, which is why pressing hablar counts while
    // silenciar is still down.
    const struct {
        A atajo;
        bool abajo;
        std::optional<bool> cambio;
    } pasos[] = {
        {A::silenciar, true, true},          {A::silenciar, true, std::nullopt},
        {A::silenciar, true, std::nullopt},  {A::hablar, true, true},
        {A::hablar, true, std::nullopt},     {A::silenciar, false, false},
        {A::silenciar, false, std::nullopt}, {A::hablar, false, false},
        {A::hablar, false, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(pasos); ++i) {
        EXPECT_EQ(pulsaciones.cambiar(pasos[i].atajo, pasos[i].abajo), pasos[i].cambio)
            << "paso " << i;
    }
    // soltar forgets the held key without a release having arrived. The same press must then count
    // as a change again; if the old state remained, it would pass for a repeat and be ignored.
    pulsaciones.cambiar(A::hablar, true);
    pulsaciones.soltar();
    EXPECT_FALSE(pulsaciones.hablando());
    EXPECT_EQ(pulsaciones.cambiar(A::hablar, true), true);
}

TEST(FormaDeAtajos, LaQueLaSesionOfrece) {
    using F = FormaDeAtajos;
    // The order of preference shows in the rows. Outside Wayland an X display wins even with a
    // portal present; under Wayland the portal comes first, and an X display there does not count,
    // as it may be only XWayland. The command channel is next, and without it no form is left.
    const struct {
        bool wayland, pantallaX, portal, canal;
        F forma;
    } casos[] = {
        {false, true, false, true, F::x11},
        {false, true, true, true, F::x11},    // an X11 session with a portal running
        {true, true, true, true, F::portal},  // GNOME 48, Plasma: XWayland too
        {true, false, true, true, F::portal},
        {true, true, false, true, F::orden},  // sway: XWayland hears only X11 windows
        {true, false, false, true, F::orden},
        {false, false, false, true, F::orden},  // no display the host can read keys from
        {true, true, false, false, F::ninguna},
        {false, false, false, false, F::ninguna},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(elegirFormaDeAtajos({c.wayland, c.pantallaX, c.portal, c.canal}), c.forma)
            << c.wayland << c.pantallaX << c.portal << c.canal;
    }
    EXPECT_EQ(nombreDeForma(F::portal), "portal");
    EXPECT_EQ(nombreDeForma(F::ninguna), "ninguna");
}

// A form that hears the key itself (the portal, the commands) or leaves it to the watcher.
class FormaDePrueba : public AtajosGlobales {
public:
    // One flag settles what forma, leeTeclas and hablarCon answer, so the three cannot contradict
    // each other.
    explicit FormaDePrueba(bool propia) : propia_(propia) {}
    FormaDeAtajos forma() const override {
        return propia_ ? FormaDeAtajos::portal : FormaDeAtajos::x11;
    }
    Resultado<bool> registrar(const std::string&) override { return Resultado<bool>::exito(true); }
    Resultado<bool> anular(const std::string&) override { return Resultado<bool>::exito(true); }
    bool conoceTecla(const std::string& codigo) const override { return codigo != "AudioVolumeUp"; }
    bool leeTeclas() const override { return !propia_; }
    // Records the call before answering, so a test sees it in both modes. The value true means
    // that the form listens for the key itself; false leaves it to the watcher.
    Resultado<bool> hablarCon(const std::string& atajo,
                              const std::vector<std::int32_t>& teclas) override {
        llamadas.emplace_back(atajo, teclas);
        return Resultado<bool>::exito(propia_);
    }
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> llamadas;

private:
    bool propia_;
};

TEST(VigilarTeclaParaHablar, UnaVezConElTextoDelAtajo) {
    using Lista = std::vector<std::int32_t>;
    // Both kinds of form get the same text and codes; only who listens afterwards differs.
    for (const bool propia : {false, true}) {
        FormaDePrueba forma(propia);
        TeclasVigiladas sondeo;
        const auto hecho = vigilarTeclaParaHablar(
            forma, sondeo,
            nlohmann::json{{"atajo", "Control+KeyV"}, {"silenciar", "Control+KeyM"}});
        ASSERT_TRUE(hecho.ok()) << hecho.error();
        ASSERT_EQ(forma.llamadas.size(), 1u);
        EXPECT_EQ(forma.llamadas[0].first, "Control+KeyV");
        EXPECT_EQ(forma.llamadas[0].second, (Lista{17, 86}));
        // The watcher polls only where the form does not hear the key itself.
        EXPECT_EQ(sondeo.copiar(), propia ? Lista{} : (Lista{17, 86})) << propia;

        // An empty shortcut is a valid request to stop, not a malformed one: the form is told with
        // an empty text and the watched keys are cleared. "silenciar" may be left out.
        ASSERT_TRUE(vigilarTeclaParaHablar(forma, sondeo, nlohmann::json{{"atajo", ""}}).ok());
        EXPECT_EQ(forma.llamadas.back().first, "");
        EXPECT_TRUE(sondeo.vacia());
    }
}

TEST(VigilarTeclaParaHablar, UnRechazoNoCambiaNada) {
    const struct {
        const char* nombre;
        nlohmann::json argumentos;
        const char* motivo;
    } casos[] = {
        {"sin atajo", nlohmann::json::object(), "El argumento atajo tiene que ser un texto."},
        {"no es texto", {{"atajo", 86}}, "El argumento atajo tiene que ser un texto."},
        {"mal escrito", {{"atajo", "Control++KeyV"}}, "El atajo «Control++KeyV»"},
        {"la tecla de silenciar",
         {{"atajo", "KeyM"}, {"silenciar", "Control+KeyM"}},
         "La tecla KeyM ya es del atajo para silenciarte. Elige otra para hablar."},
        {"sin código", {{"atajo", "AudioVolumeUp"}}, "Este equipo no puede leer la tecla"},
    };
    for (const auto& caso : casos) {
        FormaDePrueba forma(false);
        TeclasVigiladas sondeo;
        // A key watched from before, so that a refusal which had already cleared or replaced it
        // would show.
        sondeo.reemplazar({86});
        const auto hecho = vigilarTeclaParaHablar(forma, sondeo, caso.argumentos);
        ASSERT_FALSE(hecho.ok()) << caso.nombre;
        EXPECT_EQ(hecho.error().rfind(caso.motivo, 0), 0u) << hecho.error();
        // The checks come before the form is called; a refusal after hablarCon would leave the
        // form on a key that the page was told is not valid.
        EXPECT_TRUE(forma.llamadas.empty()) << caso.nombre;
        EXPECT_EQ(sondeo.copiar(), std::vector<std::int32_t>{86}) << caso.nombre;
    }
}

// A form that hears the keys itself needs no watching, so even "Control+KeyQ+KeyW" is answered
// with null, while the X11 form at the end gets a list. Each key must still be known to the form:
// in "KeyQ+AudioVolumeUp" the second one is refused by name.
TEST(ComprobarAtajo, DondeElEscritorioOyeLasTeclasTodoAcordeEsSuyo) {
    FormaDePrueba portal(true);
    EXPECT_EQ(comprobarAtajo(portal, {{"atajo", "Control+KeyQ+KeyW"}}).valor(),
              (nlohmann::json{{"vigilar", nullptr}}));
    EXPECT_EQ(comprobarAtajo(portal, {{"atajo", "Control+KeyM"}}).valor(),
              (nlohmann::json{{"vigilar", nullptr}}));
    const auto ajena = comprobarAtajo(portal, {{"atajo", "KeyQ+AudioVolumeUp"}});
    ASSERT_FALSE(ajena.ok());
    EXPECT_EQ(ajena.error(),
              "Este equipo no tiene forma de usar la tecla AudioVolumeUp en un atajo. Elige otra.");
    FormaDePrueba x11(false);
    EXPECT_TRUE(
        comprobarAtajo(x11, {{"atajo", "Control+KeyQ+KeyW"}}).valor()["vigilar"].is_array());
}

}  // namespace
}  // namespace moltrex
