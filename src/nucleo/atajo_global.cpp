/*
 * Turns shortcut strings such as "Control+KeyM" into structs. analizarAcorde splits the text at
 * each '+' and sorts the parts into four modifier flags and a list of keys; analizarAtajo runs it
 * first and then accepts only a result with a single key. Key codes are not looked up in
 * kTeclasConNombre here, so a non-empty part that is no modifier counts as a key whatever it says.
 * Failures come back as a Resultado whose message quotes the whole string.
 */
#include "atajo_global.h"

#include <algorithm>
#include <utility>

namespace moltrex {

namespace {

// `motivo` completes the sentence, so it starts in lower case and brings its own full stop.
template <typename T>
Resultado<T> invalido(std::string_view texto, const std::string& motivo) {
    return Resultado<T>::fallo("El atajo «" + std::string(texto) +
                               "» no se puede registrar: " + motivo);
}

}  // namespace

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

Resultado<Acorde> analizarAcorde(std::string_view texto) {
    Acorde acorde;
    for (std::size_t inicio = 0;;) {
        const auto fin = texto.find('+', inicio);
        // On the last part `fin` is npos, and npos - inicio is still longer than what remains, so
        // substr runs to the end.
        const auto parte = texto.substr(inicio, fin - inicio);
        // The match is exact, case included: "control" would be stored as a key. The pointer lets
        // one branch test and set whichever flag matched.
        bool* modificador = parte == "Control" ? &acorde.control
                            : parte == "Alt"   ? &acorde.alt
                            : parte == "Shift" ? &acorde.shift
                            : parte == "Super" ? &acorde.super
                                               : nullptr;
        if (modificador != nullptr) {
            if (*modificador) return invalido<Acorde>(texto, "repite un modificador.");
            *modificador = true;
        } else if (parte.empty()) {
            // Empty text and a leading, trailing or doubled '+' end here: "Control+" gives
            // "Control" and then an empty part at position 8.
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
    if (acorde.teclas.empty()) return invalido<Acorde>(texto, "le falta la tecla.");
    return Resultado<Acorde>::exito(std::move(acorde));
}

Resultado<AtajoGlobal> analizarAtajo(std::string_view texto) {
    const auto acorde = analizarAcorde(texto);
    if (!acorde) return Resultado<AtajoGlobal>::fallo(acorde.error());
    const auto& a = acorde.valor();
    // "KeyA+KeyB" is a valid chord with two keys and fails here; a string with no key has already
    // failed in analizarAcorde.
    if (a.teclas.size() != 1) {
        return invalido<AtajoGlobal>(texto, "admite una sola tecla además de los modificadores.");
    }
    // The values are matched to the fields by position, so reordering the four flags in
    // AtajoGlobal would swap modifiers without a compile error.
    return Resultado<AtajoGlobal>::exito({a.control, a.alt, a.shift, a.super, a.teclas.front()});
}

}  // namespace moltrex
