/*
 * Turns the page's shortcut strings into something the host can act on, and carries out the
 * commands that check, register and unregister them. analizarAcorde does all the splitting;
 * analizarAtajo and comprobarAtajo build on its result and add their own limits. A checked
 * shortcut takes one of two routes: one ordinary key goes to the system-wide facility, while a
 * chord or a push-to-talk key becomes a list of virtual-key codes for the watcher. Registration
 * works on the raw strings and leaves their parsing to the facility it is given. Failures travel
 * back as Resultado values holding a Spanish sentence.
 */
#include "atajo_global.h"

#include <algorithm>
#include <utility>

#include "plataforma/atajos_globales.h"
#include "teclas_vigiladas.h"

namespace moltrex {

namespace {

// Quotes the whole shortcut rather than the offending part, so motivo has to read as the end of
// the sentence and bring its own full stop.
template <typename T>
Resultado<T> invalido(std::string_view texto, const std::string& motivo) {
    return Resultado<T>::fallo("El atajo «" + std::string(texto) +
                               "» no se puede registrar: " + motivo);
}

constexpr int kControl = 17;
constexpr int kAlt = 18;
constexpr int kShift = 16;
constexpr int kSuper = 91;

// Named keys the push-to-talk watcher can read, by their virtual-key codes. The numpad's Enter
// shares its code with Enter, so only Enter is here.
constexpr std::pair<std::string_view, int> kTeclasVirtualesConNombre[] = {
    {"Backspace", 8},       {"Tab", 9},
    {"Enter", 13},          {"Pause", 19},
    {"CapsLock", 20},       {"Escape", 27},
    {"Space", 32},          {"PageUp", 33},
    {"PageDown", 34},       {"End", 35},
    {"Home", 36},           {"ArrowLeft", 37},
    {"ArrowUp", 38},        {"ArrowRight", 39},
    {"ArrowDown", 40},      {"PrintScreen", 44},
    {"Insert", 45},         {"Delete", 46},
    {"ContextMenu", 93},    {"Numpad0", 96},
    {"Numpad1", 97},        {"Numpad2", 98},
    {"Numpad3", 99},        {"Numpad4", 100},
    {"Numpad5", 101},       {"Numpad6", 102},
    {"Numpad7", 103},       {"Numpad8", 104},
    {"Numpad9", 105},       {"NumpadMultiply", 106},
    {"NumpadAdd", 107},     {"NumpadSubtract", 109},
    {"NumpadDecimal", 110}, {"NumpadDivide", 111},
    {"NumLock", 144},       {"ScrollLock", 145},
    {"Semicolon", 186},     {"Equal", 187},
    {"Comma", 188},         {"Minus", 189},
    {"Period", 190},        {"Slash", 191},
    {"Backquote", 192},     {"BracketLeft", 219},
    {"Backslash", 220},     {"BracketRight", 221},
    {"Quote", 222},         {"IntlBackslash", 226},
};

// The order is fixed here and does not follow the text: "Shift+Control+KeyM" still starts with 17,
// 16. Callers append the ordinary keys afterwards, which gives the modifiers-first list.
std::vector<int> codigosDeModificadores(const Acorde& a) {
    std::vector<int> codigos;
    for (const auto& [presente, codigo] :
         {std::pair{a.control, kControl}, {a.alt, kAlt}, {a.shift, kShift}, {a.super, kSuper}}) {
        if (presente) codigos.push_back(codigo);
    }
    return codigos;
}

// The push-to-talk key is watched, never grabbed, so a single key without modifiers is fine;
// it may not share an ordinary key with the mute shortcut ({"silenciar": "..."}), which would
// make one press both open and mute the microphone.
Resultado<nlohmann::json> comprobarAtajoParaHablar(const Acorde& a,
                                                   const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    // The mute shortcut is optional: when it is absent, not a string or does not parse, the
    // comparison is skipped and the push-to-talk key is judged alone.
    const auto silenciar = argumentos.find("silenciar");
    if (silenciar != argumentos.end() && silenciar->is_string()) {
        const auto mudo = analizarAcorde(silenciar->get<std::string>());
        if (mudo) {
            // Only ordinary keys are compared, so sharing a modifier is allowed. With
            // "Control+KeyM" for mute, "KeyM" is refused for talking but "Control+KeyT" passes.
            for (const auto& tecla : a.teclas) {
                const auto& suyas = mudo.valor().teclas;
                if (std::find(suyas.begin(), suyas.end(), tecla) != suyas.end()) {
                    return R::fallo("La tecla " + tecla +
                                    " ya es del atajo para silenciarte. Elige otra para hablar.");
                }
            }
        }
    }
    auto codigos = codigosDeModificadores(a);
    for (const auto& tecla : a.teclas) {
        // The wider lookup is used here, so named keys such as Space work for talking although a
        // chord for the watcher refuses them.
        const int codigo = teclaVirtualParaHablar(tecla);
        if (codigo == 0) {
            return R::fallo("Este equipo no puede leer la tecla " + tecla +
                            " mientras usas otro programa. Elige otra para hablar.");
        }
        codigos.push_back(codigo);
    }
    // Modifiers count towards the limit because each one takes a code of its own. The sentence
    // spells the number out, so it has to change together with kMaximoDeTeclasVigiladas.
    if (codigos.size() > kMaximoDeTeclasVigiladas) {
        return R::fallo(
            "Para hablar, como mucho cuatro teclas en total, contando Ctrl, Alt, "
            "Shift y Win.");
    }
    return R::exito({{"vigilar", codigos}});
}

}  // namespace

// Of these names only "NumpadEnter" has no entry in kTeclasVirtualesConNombre, so it can serve in
// a system-wide shortcut but not as the push-to-talk key.
const std::vector<std::string_view> kTeclasConNombre{
    "Space",          "Enter",        "Tab",           "Escape",      "Backspace",
    "Insert",         "Delete",       "Home",          "End",         "PageUp",
    "PageDown",       "ArrowUp",      "ArrowDown",     "ArrowLeft",   "ArrowRight",
    "Pause",          "ScrollLock",   "PrintScreen",   "CapsLock",    "NumLock",
    "ContextMenu",    "Minus",        "Equal",         "BracketLeft", "BracketRight",
    "Backslash",      "Semicolon",    "Quote",         "Backquote",   "Comma",
    "Period",         "Slash",        "IntlBackslash", "NumpadAdd",   "NumpadSubtract",
    "NumpadMultiply", "NumpadDivide", "NumpadDecimal", "NumpadEnter", "Numpad0",
    "Numpad1",        "Numpad2",      "Numpad3",       "Numpad4",     "Numpad5",
    "Numpad6",        "Numpad7",      "Numpad8",       "Numpad9",
};

// Checks the shape only, not whether a key name exists: "Foo" parses as an ordinary key, and
// callers find out later whether it has a code or the facility knows it. Names are case-sensitive,
// so "control" would be an ordinary key too.
Resultado<Acorde> analizarAcorde(std::string_view texto) {
    Acorde acorde;
    // Each turn takes the text up to the next '+'. For "Control+KeyM" the first part ends at 7 and
    // the second starts at 8; there find gives npos, substr clamps the length to the end of the
    // text, and the loop stops after that part.
    for (std::size_t inicio = 0;;) {
        const auto fin = texto.find('+', inicio);
        const auto parte = texto.substr(inicio, fin - inicio);
        bool* modificador = parte == "Control" ? &acorde.control
                            : parte == "Alt"   ? &acorde.alt
                            : parte == "Shift" ? &acorde.shift
                            : parte == "Super" ? &acorde.super
                                               : nullptr;
        if (modificador != nullptr) {
            if (*modificador) return invalido<Acorde>(texto, "repite un modificador.");
            *modificador = true;
        } else if (parte.empty()) {
            // Covers empty text, a doubled '+' and a trailing one: in "Control+" the last part
            // starts at the text's end, where substr still returns an empty view.
            return invalido<Acorde>(texto, "tiene una tecla vacía.");
        } else if (std::find(acorde.teclas.begin(), acorde.teclas.end(), parte) !=
                   acorde.teclas.end()) {
            return invalido<Acorde>(texto, "repite una tecla.");
        } else {
            acorde.teclas.emplace_back(parte);
        }
        if (fin == std::string_view::npos) break;
        inicio = fin + 1;
    }
    // Reached with modifiers alone, as in "Control+Shift".
    if (acorde.teclas.empty()) return invalido<Acorde>(texto, "le falta la tecla.");
    return Resultado<Acorde>::exito(std::move(acorde));
}

Resultado<AtajoGlobal> analizarAtajo(std::string_view texto) {
    const auto acorde = analizarAcorde(texto);
    if (!acorde) return Resultado<AtajoGlobal>::fallo(acorde.error());
    const auto& a = acorde.valor();
    // A chord such as "KeyA+KeyB" is valid for analizarAcorde but has no place in AtajoGlobal,
    // which holds a single key.
    if (a.teclas.size() != 1) {
        return invalido<AtajoGlobal>(texto, "admite una sola tecla además de los modificadores.");
    }
    return Resultado<AtajoGlobal>::exito({a.control, a.alt, a.shift, a.super, a.teclas.front()});
}

Resultado<nlohmann::json> comprobarAtajo(const AtajosGlobales& atajos,
                                         const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto campo = argumentos.find("atajo");
    if (campo == argumentos.end() || !campo->is_string()) {
        return R::fallo("El argumento atajo tiene que ser un texto.");
    }
    const auto texto = campo->get<std::string>();
    const auto acorde = analizarAcorde(texto);
    if (!acorde) return R::fallo(acorde.error());
    const auto& a = acorde.valor();
    // A missing or non-boolean paraHablar counts as false. This has to be decided before keys are
    // counted, since a single push-to-talk key also belongs to the watcher.
    const auto paraHablar = argumentos.find("paraHablar");
    if (paraHablar != argumentos.end() && paraHablar->is_boolean() && paraHablar->get<bool>()) {
        return comprobarAtajoParaHablar(a, argumentos);
    }
    if (a.teclas.size() == 1) {
        if (!atajos.conoceTecla(a.teclas.front())) {
            return R::fallo("Este equipo no tiene forma de usar la tecla " + a.teclas.front() +
                            " en un atajo. Elige otra.");
        }
        return R::exito({{"vigilar", nullptr}});
    }
    // The watcher follows the keys by their virtual-key codes, all of them at once.
    auto codigos = codigosDeModificadores(a);
    // Chords use the narrow lookup: "KeyA+KeyB" gives 65, 66, while "KeyA+Space" is refused
    // because Space is neither a letter, a digit nor an F key.
    for (const auto& tecla : a.teclas) {
        const int codigo = teclaVirtualDeCodigo(tecla);
        if (codigo == 0) {
            return R::fallo(
                "Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.");
        }
        codigos.push_back(codigo);
    }
    if (codigos.size() > kMaximoDeTeclasVigiladas) {
        return R::fallo(
            "Con dos o más teclas normales, como mucho cuatro teclas en total, contando Ctrl, "
            "Alt, Shift y Win.");
    }
    return R::exito({{"vigilar", codigos}});
}

// Letters and digits have virtual-key codes equal to their ASCII characters, so the last character
// is the answer: "KeyM" gives 77 and "Digit5" gives 53.
int teclaVirtualDeCodigo(std::string_view codigo) {
    if (codigo.size() == 4 && codigo.substr(0, 3) == "Key" && codigo[3] >= 'A' &&
        codigo[3] <= 'Z') {
        return codigo[3];
    }
    if (codigo.size() == 6 && codigo.substr(0, 5) == "Digit" && codigo[5] >= '0' &&
        codigo[5] <= '9') {
        return codigo[5];
    }
    // F1 is 112, hence the offset of 111: "F8" gives 119. Refusing a leading zero leaves each key
    // one spelling, so "F08" gives 0, as does "F25".
    if (codigo.size() >= 2 && codigo.size() <= 3 && codigo[0] == 'F' && codigo[1] != '0') {
        int numero = 0;
        for (const char c : codigo.substr(1)) {
            if (c < '0' || c > '9') return 0;
            numero = numero * 10 + (c - '0');
        }
        if (numero >= 1 && numero <= 24) return 111 + numero;
    }
    return 0;
}

int teclaVirtualParaHablar(std::string_view codigo) {
    if (const int tecla = teclaVirtualDeCodigo(codigo); tecla != 0) return tecla;
    for (const auto& [nombre, tecla] : kTeclasVirtualesConNombre) {
        if (nombre == codigo) return tecla;
    }
    return 0;
}

// Tries the ranges first, then the modifiers, then the named keys: 77 gives "KeyM", 112 gives "F1"
// and 13 gives "Enter". A code with no name gives an empty string. Code 91 comes back as
// "MetaLeft", not as the "Super" that analizarAcorde reads.
std::string codigoDeTeclaVirtual(int teclaVirtual) {
    if (teclaVirtual >= 'A' && teclaVirtual <= 'Z') {
        return std::string("Key") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= '0' && teclaVirtual <= '9') {
        return std::string("Digit") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= 112 && teclaVirtual <= 135) return "F" + std::to_string(teclaVirtual - 111);
    switch (teclaVirtual) {
        case kShift:
            return "Shift";
        case kControl:
            return "Control";
        case kAlt:
            return "Alt";
        case kSuper:
            return "MetaLeft";
        default:
            break;
    }
    for (const auto& [nombre, tecla] : kTeclasVirtualesConNombre) {
        if (tecla == teclaVirtual) return std::string(nombre);
    }
    return {};
}

// The whole list is checked before a caller acts on it, so one non-string entry means nothing gets
// registered or unregistered. An empty list is valid.
Resultado<std::vector<std::string>> decodificarAtajos(const nlohmann::json& argumentos) {
    using R = Resultado<std::vector<std::string>>;
    const auto lista = argumentos.find("atajos");
    if (lista == argumentos.end() || !lista->is_array()) {
        return R::fallo("El argumento atajos tiene que ser una lista de textos.");
    }
    std::vector<std::string> atajos;
    for (const auto& atajo : *lista) {
        if (!atajo.is_string()) {
            return R::fallo("El argumento atajos tiene que ser una lista de textos.");
        }
        atajos.push_back(atajo.get<std::string>());
    }
    return R::exito(std::move(atajos));
}

Resultado<nlohmann::json> registrarAtajos(AtajosGlobales& atajos,
                                          const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    std::vector<std::string> hechos;
    for (const auto& atajo : lista.valor()) {
        const auto registro = atajos.registrar(atajo);
        if (!registro) {
            // Results of the undo are dropped so that the page hears the refusal that caused it.
            for (const auto& hecho : hechos) (void)atajos.anular(hecho);
            return R::fallo(registro.error());
        }
        // False marks a shortcut that was already registered. If A is new, B was held before and C
        // is refused, only A is undone.
        if (registro.valor()) hechos.push_back(atajo);
    }
    return R::exito(nullptr);
}

Resultado<nlohmann::json> anularAtajos(AtajosGlobales& atajos, const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    // A shortcut the facility fails to release does not stop the rest or fail the command; only
    // malformed arguments do.
    for (const auto& atajo : lista.valor()) (void)atajos.anular(atajo);
    return R::exito(nullptr);
}

}  // namespace moltrex
