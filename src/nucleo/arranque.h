#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "carpetas.h"

namespace moltrex {

inline constexpr int kEstadoDeFalloDeArranque = 101;
inline constexpr std::string_view kPrefijoDeFalloDeArranque = "moltrex no pudo arrancar: ";

// The remote-debugging address a test asked for, kept on loopback: "9222" and
// "127.0.0.1:9222" stay, any other host is replaced by 127.0.0.1. Nothing for a value that
// names no port.
std::optional<std::string> depuracionEnBucleLocal(std::string_view valor);

// Why the window cannot be shown here, or nothing when it can: on Linux a display named for
// the toolkit's platform (QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY); on Windows the
// interactive desktop of a user's session. One form per platform (plataforma/arranque_*.cpp).
std::optional<std::string> faltaDePantalla(const LeerVariable& leer);

}  // namespace moltrex
