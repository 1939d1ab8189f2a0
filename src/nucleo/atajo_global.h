#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "moltrex/resultado.h"

namespace moltrex {

// A shortcut for the system-wide facility: modifiers and one key, the key named by its
// physical-key code ("KeyM", "F8", "Numpad1", "Pause"...).
struct AtajoGlobal {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string tecla;
};

// A shortcut string as the page stores it: modifiers (each at most once, in any order) and one
// or more ordinary keys, each once, named by physical-key codes.
struct Acorde {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::vector<std::string> teclas;
};

// The one reader of shortcut strings; a failure says why in Spanish.
Resultado<Acorde> analizarAcorde(std::string_view texto);

// Reads "Control+Alt+Shift+Super+<code>" (modifiers optional, in any order, each at most once,
// exactly one key).
Resultado<AtajoGlobal> analizarAtajo(std::string_view texto);

// Every physical-key code other than letters, digits and F1 to F24 that a shortcut may use on
// every platform; each platform's facility must know them all.
extern const std::vector<std::string_view> kTeclasConNombre;

}  // namespace moltrex
