/*
 * Translates shortcut strings into the notation of the desktop portal and of Sway. escribir parses
 * the string with analizarAtajo, gets the key's name from nombreXkbDeTecla and joins the parts
 * with '+'; disparadorDelPortal and combinacionDeSway differ only in the modifier words they hand
 * it. A string that does not parse, or a key without a name, gives nothing, and lineasParaSway
 * then leaves out the lines for that shortcut.
 */
#include "disparadores.h"

#include <array>
#include <utility>

#include "atajo_global.h"
#include "teclas_virtuales.h"

namespace moltrex {

namespace {

// Named keys: the US layout's symbols stand for the physical keys, as the codes do.
constexpr std::array<std::pair<std::string_view, std::string_view>, 49> kNombres{{
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Backspace", "BackSpace"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Prior"},
    {"PageDown", "Next"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"Pause", "Pause"},
    {"ScrollLock", "Scroll_Lock"},
    {"PrintScreen", "Print"},
    {"CapsLock", "Caps_Lock"},
    {"NumLock", "Num_Lock"},
    {"ContextMenu", "Menu"},
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"IntlBackslash", "less"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadEnter", "KP_Enter"},
    {"Numpad0", "KP_0"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
}};

// Filled by position from four literals, so the order of the fields must stay that of the callers'
// lists.
struct Modificadores {
    std::string_view control, alt, shift, super;
};

// Modifiers first, in a fixed order, then the key; nothing unless the string is modifiers and
// one key with a name.
std::optional<std::string> escribir(std::string_view atajo, const Modificadores& nombres) {
    const auto leido = analizarAtajo(atajo);
    // A chord of several keys stops here as well, since analizarAtajo takes only one; its error
    // message is dropped.
    if (!leido) return std::nullopt;
    const auto& a = leido.valor();
    auto tecla = nombreXkbDeTecla(a.tecla);
    if (!tecla) return std::nullopt;
    std::string texto;
    // The order comes from this list, not from the input: "Shift+Control+KeyM" and
    // "Control+Shift+KeyM" give the same text, with control first.
    for (const auto& [presente, nombre] : {std::pair{a.control, nombres.control},
                                           {a.alt, nombres.alt},
                                           {a.shift, nombres.shift},
                                           {a.super, nombres.super}}) {
        if (presente) texto.append(nombre).push_back('+');
    }
    return texto + *tecla;
}

}  // namespace

// Looks in kNombres first and falls back on the virtual-key number for letters, digits and
// function keys, whose names can be computed. A code that fits neither gives nothing.
std::optional<std::string> nombreXkbDeTecla(std::string_view codigo) {
    for (const auto& [nuestro, suyo] : kNombres) {
        if (nuestro == codigo) return std::string(suyo);
    }
    const int virtual_ = teclaVirtualDeCodigo(codigo);
    if (virtual_ >= 'A' && virtual_ <= 'Z') {
        // XKB names tell "m" from "M", and the unshifted letter is the lower-case one: 'M' is 77,
        // and 77 - 65 + 97 is 109, 'm'.
        return std::string(1, static_cast<char>(virtual_ - 'A' + 'a'));
    }
    if (virtual_ >= '0' && virtual_ <= '9') return std::string(1, static_cast<char>(virtual_));
    // Function keys are consecutive: 112 gives "F1" and 135 gives "F24".
    if (virtual_ >= 112 && virtual_ <= 135) return "F" + std::to_string(virtual_ - 111);
    return std::nullopt;
}

std::optional<std::string> disparadorDelPortal(std::string_view atajo) {
    return escribir(atajo, {"CTRL", "ALT", "SHIFT", "LOGO"});
}

std::optional<std::string> combinacionDeSway(std::string_view atajo) {
    // Mod1 and Mod4 are the names Sway uses for Alt and the Super (logo) key.
    return escribir(atajo, {"Control", "Mod1", "Shift", "Mod4"});
}

// Returns from zero to three lines, as each shortcut is handled on its own: an empty or unusable
// one adds none and leaves the other's in place.
std::vector<std::string> lineasParaSway(std::string_view silenciar, std::string_view hablar) {
    std::vector<std::string> lineas;
    if (const auto mudo = combinacionDeSway(silenciar)) {
        lineas.push_back("bindsym --no-repeat " + *mudo + " exec moltrex --silenciar");
    }
    if (const auto tecla = combinacionDeSway(hablar)) {
        // Push-to-talk needs a pair, one command on press and another on release. --no-repeat
        // keeps a held key from launching the first command again and again.
        lineas.push_back("bindsym --no-repeat " + *tecla + " exec moltrex --hablar");
        lineas.push_back("bindsym --release " + *tecla + " exec moltrex --callar");
    }
    return lineas;
}

}  // namespace moltrex
