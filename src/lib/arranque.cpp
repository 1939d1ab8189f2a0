/*
 * Startup checks that work only on the strings they are given: one rewrites a debugging address to
 * loopback, the other decides whether a display is missing.
 */
#include "arranque.h"

#include <algorithm>
#include <cctype>

namespace moltrex {

std::optional<std::string> depuracionEnBucleLocal(std::string_view valor) {
    const auto dosPuntos = valor.rfind(':');
    const std::string_view puerto =
        dosPuntos == std::string_view::npos ? valor : valor.substr(dosPuntos + 1);
    if (puerto.empty() || puerto.size() > 5 ||
        !std::all_of(puerto.begin(), puerto.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return "127.0.0.1:" + std::string(puerto);
}

std::optional<std::string> faltaDePantalla(std::optional<std::string> plataforma,
                                           std::optional<std::string> display,
                                           std::optional<std::string> wayland) {
    const std::string nombre = plataforma.value_or("");
    const bool tieneDisplay = display && !display->empty();
    const bool tieneWayland = wayland && !wayland->empty();
    // These are prefix tests, so a name followed by options matches too. These platforms need no
    // display.
    if (nombre.rfind("offscreen", 0) == 0 || nombre.rfind("minimal", 0) == 0 ||
        nombre.rfind("vnc", 0) == 0) {
        return std::nullopt;
    }
    if (nombre.rfind("xcb", 0) == 0) {
        if (tieneDisplay) return std::nullopt;
        return "no hay pantalla X a la que conectarse (DISPLAY no está definida)";
    }
    if (nombre.rfind("wayland", 0) == 0) {
        if (tieneWayland) return std::nullopt;
        return "no hay pantalla Wayland a la que conectarse (WAYLAND_DISPLAY no está definida)";
    }
    // Any other named platform is let through; with no name, either display is enough.
    if (tieneDisplay || tieneWayland || !nombre.empty()) return std::nullopt;
    return "no hay pantalla a la que conectarse (ni DISPLAY ni WAYLAND_DISPLAY están definidas)";
}

}  // namespace moltrex
