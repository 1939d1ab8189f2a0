/*
 * Translates key names to numeric virtual keys and back, without keeping any state. Letters,
 * digits and F1 to F24 are computed from the text or the number, while the other named keys come
 * from one table searched from front to back. teclaVirtualParaHablar tries the computed codes
 * before that table, and codigoDeTeclaVirtual reads the same table backwards, so an entry added
 * there serves both directions.
 */
#include "teclas_virtuales.h"

#include <utility>

namespace moltrex {

namespace {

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

}  // namespace

int teclaVirtualDeCodigo(std::string_view codigo) {
    // A capital letter's character value is also its virtual key, so "KeyA" gives 65. The size is
    // tested first, which keeps index 3 in range.
    if (codigo.size() == 4 && codigo.substr(0, 3) == "Key" && codigo[3] >= 'A' &&
        codigo[3] <= 'Z') {
        return codigo[3];
    }
    if (codigo.size() == 6 && codigo.substr(0, 5) == "Digit" && codigo[5] >= '0' &&
        codigo[5] <= '9') {
        return codigo[5];
    }
    if (codigo.size() >= 2 && codigo.size() <= 3 && codigo[0] == 'F' && codigo[1] != '0') {
        // Function keys sit at an offset of 111: "F5" gives 116 and "F24" gives 135, while "F25"
        // falls through to the final 0. The test on codigo[1] turns away "F05", which would
        // otherwise be a second name for F5.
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

std::string codigoDeTeclaVirtual(int teclaVirtual) {
    if (teclaVirtual >= 'A' && teclaVirtual <= 'Z') {
        return std::string("Key") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= '0' && teclaVirtual <= '9') {
        return std::string("Digit") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= 112 && teclaVirtual <= 135) return "F" + std::to_string(teclaVirtual - 111);
    // The modifiers are absent from the table, so their names are given here;
    // teclaVirtualParaHablar answers 0 for these four names.
    switch (teclaVirtual) {
        case kTeclaShift:
            return "Shift";
        case kTeclaControl:
            return "Control";
        case kTeclaAlt:
            return "Alt";
        case kTeclaSuper:
            return "MetaLeft";
        default:
            break;
    }
    for (const auto& [nombre, tecla] : kTeclasVirtualesConNombre) {
        if (tecla == teclaVirtual) return std::string(nombre);
    }
    return {};
}

}  // namespace moltrex
