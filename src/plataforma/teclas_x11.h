#pragma once

#include <X11/Xlib.h>

#include <string_view>
#include <vector>

namespace moltrex {

// The X keysyms a physical-key code ("KeyM", "F8", "ControlLeft"...) or a modifier token
// ("Control", "Alt", "Shift") stands for; empty when the code is unknown.
std::vector<KeySym> keysymsDeCodigo(std::string_view codigo);

// The key codes of the current keyboard map that produce those keysyms.
std::vector<KeyCode> codigosDeTecla(Display* pantalla, std::string_view codigo);

}  // namespace moltrex
