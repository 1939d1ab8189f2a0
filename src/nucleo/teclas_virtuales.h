#pragma once

#include <string>
#include <string_view>

namespace moltrex {

// The modifiers in the watcher's numbering of keys.
inline constexpr int kTeclaShift = 16;
inline constexpr int kTeclaControl = 17;
inline constexpr int kTeclaAlt = 18;
inline constexpr int kTeclaSuper = 91;

// The virtual-key code a physical-key code stands for in the watcher's numbering (letters,
// digits, F1 to F24), or 0 when it has none; and back, the code's name for a virtual key.
int teclaVirtualDeCodigo(std::string_view codigo);
std::string codigoDeTeclaVirtual(int teclaVirtual);

// The virtual-key code of a key the push-to-talk watcher can read: those of
// teclaVirtualDeCodigo and the named keys with a code of their own; 0 otherwise.
int teclaVirtualParaHablar(std::string_view codigo);

}  // namespace moltrex
