#pragma once

#include <string>
#include <string_view>

#include "resultado.h"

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

// Reads "Control+Alt+Shift+Super+<code>" (modifiers optional, in any order, each at most once,
// exactly one key).
Resultado<AtajoGlobal> analizarAtajo(std::string_view texto);

// The virtual-key code a physical-key code stands for in the watcher's numbering (letters,
// digits, F1 to F24), or 0 when it has none; and back, the code's name for a virtual key.
int teclaVirtualDeCodigo(std::string_view codigo);
std::string codigoDeTeclaVirtual(int teclaVirtual);

}  // namespace moltrex
