#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moltrex {

inline constexpr int kEstadoDeFalloDeArranque = 101;
inline constexpr std::string_view kPrefijoDeFalloDeArranque = "moltrex no pudo arrancar: ";

// The remote-debugging address a test asked for, kept on loopback: "9222" and
// "127.0.0.1:9222" stay, any other host is replaced by 127.0.0.1. Nothing for a value that
// names no port.
std::optional<std::string> depuracionEnBucleLocal(std::string_view valor);

// Why there is no display to open, or nothing when one is set for the platform in use.
std::optional<std::string> faltaDePantalla(std::optional<std::string> plataforma,
                                           std::optional<std::string> display,
                                           std::optional<std::string> wayland);

}  // namespace moltrex
