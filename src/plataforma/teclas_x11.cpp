/*
 * Translates key names such as "KeyM" into X keysyms, and those into key codes of a display's
 * current keyboard map. keysymsDeCodigo tries the fixed table first, then the numeric keypad, then
 * the virtual-key codes; codigosDeTecla asks Xlib which key carries each keysym it gets back. An
 * unknown name gives an empty list at both steps, with no separate error.
 */
#include "teclas_x11.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "teclas_virtuales.h"

namespace moltrex {

namespace {

struct Fija {
    std::string_view codigo;
    KeySym principal;
    // NoSymbol when one keysym is enough. "AltRight" has two because many layouts put
    // ISO_Level3_Shift (AltGr) on the right Alt key.
    KeySym otra;
};

// Codes whose keysym cannot be derived from their name. The US layout's symbols stand for
// the physical keys, as the codes do.
constexpr std::array<Fija, 49> kFijas{{
    {"Control", XK_Control_L, XK_Control_R},
    {"Alt", XK_Alt_L, XK_Alt_R},
    {"Shift", XK_Shift_L, XK_Shift_R},
    {"Super", XK_Super_L, XK_Super_R},
    {"ControlLeft", XK_Control_L, NoSymbol},
    {"ControlRight", XK_Control_R, NoSymbol},
    {"AltLeft", XK_Alt_L, NoSymbol},
    {"AltRight", XK_Alt_R, XK_ISO_Level3_Shift},
    {"ShiftLeft", XK_Shift_L, NoSymbol},
    {"ShiftRight", XK_Shift_R, NoSymbol},
    {"MetaLeft", XK_Super_L, NoSymbol},
    {"MetaRight", XK_Super_R, NoSymbol},
    {"Space", XK_space, NoSymbol},
    {"Enter", XK_Return, NoSymbol},
    {"Tab", XK_Tab, NoSymbol},
    {"Escape", XK_Escape, NoSymbol},
    {"Backspace", XK_BackSpace, NoSymbol},
    {"Insert", XK_Insert, NoSymbol},
    {"Delete", XK_Delete, NoSymbol},
    {"Home", XK_Home, NoSymbol},
    {"End", XK_End, NoSymbol},
    {"PageUp", XK_Prior, NoSymbol},
    {"PageDown", XK_Next, NoSymbol},
    {"ArrowUp", XK_Up, NoSymbol},
    {"ArrowDown", XK_Down, NoSymbol},
    {"ArrowLeft", XK_Left, NoSymbol},
    {"ArrowRight", XK_Right, NoSymbol},
    {"Pause", XK_Pause, NoSymbol},
    {"ScrollLock", XK_Scroll_Lock, NoSymbol},
    {"PrintScreen", XK_Print, NoSymbol},
    {"CapsLock", XK_Caps_Lock, NoSymbol},
    {"NumLock", XK_Num_Lock, NoSymbol},
    {"ContextMenu", XK_Menu, NoSymbol},
    {"Minus", XK_minus, NoSymbol},
    {"Equal", XK_equal, NoSymbol},
    {"BracketLeft", XK_bracketleft, NoSymbol},
    {"BracketRight", XK_bracketright, NoSymbol},
    {"Backslash", XK_backslash, NoSymbol},
    {"Semicolon", XK_semicolon, NoSymbol},
    {"Quote", XK_apostrophe, NoSymbol},
    {"Backquote", XK_grave, NoSymbol},
    {"Comma", XK_comma, NoSymbol},
    {"Period", XK_period, NoSymbol},
    {"Slash", XK_slash, NoSymbol},
    {"IntlBackslash", XK_less, NoSymbol},
    {"NumpadAdd", XK_KP_Add, NoSymbol},
    {"NumpadSubtract", XK_KP_Subtract, NoSymbol},
    {"NumpadMultiply", XK_KP_Multiply, NoSymbol},
    {"NumpadDivide", XK_KP_Divide, NoSymbol},
}};

}  // namespace

std::vector<KeySym> keysymsDeCodigo(std::string_view codigo) {
    for (const auto& fija : kFijas) {
        if (fija.codigo != codigo) continue;
        std::vector<KeySym> keysyms{fija.principal};
        if (fija.otra != NoSymbol) keysyms.push_back(fija.otra);
        return keysyms;
    }
    // The key gives KP_Decimal or KP_Delete depending on Num Lock, so both are offered.
    if (codigo == "NumpadDecimal") return {XK_KP_Decimal, XK_KP_Delete};
    if (codigo == "NumpadEnter") return {XK_KP_Enter};
    // The exact length keeps codigo[6] in range and lets a single digit through: "Numpad7" gives
    // XK_KP_0 + 7, which is XK_KP_7.
    if (codigo.size() == 7 && codigo.substr(0, 6) == "Numpad" && codigo[6] >= '0' &&
        codigo[6] <= '9') {
        return {static_cast<KeySym>(XK_KP_0 + (codigo[6] - '0'))};
    }
    // Letters, digits and function keys, through their virtual-key codes.
    const int virtual_ = teclaVirtualDeCodigo(codigo);
    // Letters map to the lower-case keysym, the key's unshifted symbol: 'M' is 77, so 77 - 65 = 12
    // steps after XK_a gives XK_m.
    if (virtual_ >= 'A' && virtual_ <= 'Z') return {static_cast<KeySym>(XK_a + (virtual_ - 'A'))};
    if (virtual_ >= '0' && virtual_ <= '9') return {static_cast<KeySym>(XK_0 + (virtual_ - '0'))};
    // 112 to 135 are the 24 virtual-key codes of F1 to F24: 119 is 7 past 112 and gives XK_F8.
    if (virtual_ >= 112 && virtual_ <= 135) return {static_cast<KeySym>(XK_F1 + (virtual_ - 112))};
    return {};
}

std::vector<KeyCode> codigosDeTecla(Display* pantalla, std::string_view codigo) {
    std::vector<KeyCode> codigos;
    for (const KeySym keysym : keysymsDeCodigo(codigo)) {
        const KeyCode codigoX = XKeysymToKeycode(pantalla, keysym);
        // XKeysymToKeycode gives 0 when no key produces the keysym. Two keysyms can sit on one
        // key, and its code is then listed once.
        if (codigoX != 0 && std::find(codigos.begin(), codigos.end(), codigoX) == codigos.end()) {
            codigos.push_back(codigoX);
        }
    }
    return codigos;
}

}  // namespace moltrex
