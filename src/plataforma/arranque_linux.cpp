/*
 * Decides from three environment variables whether the toolkit has somewhere to draw: no value
 * means it can start, and a text gives the reason it cannot. The platform's name settles which
 * display is required.
 */
#include "arranque.h"

namespace moltrex {

// An X or Wayland display named for the toolkit's platform, unless that platform draws
// nowhere.
std::optional<std::string> faltaDePantalla(const LeerVariable& leer) {
    const std::string nombre = leer("QT_QPA_PLATFORM").value_or("");
    const auto display = leer("DISPLAY");
    const auto wayland = leer("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as missing.
    const bool tieneDisplay = display && !display->empty();
    const bool tieneWayland = wayland && !wayland->empty();
    // Prefixes are compared, so a platform name followed by options still matches.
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
    if (tieneDisplay || tieneWayland || !nombre.empty()) return std::nullopt;
    return "no hay pantalla a la que conectarse (ni DISPLAY ni WAYLAND_DISPLAY están definidas)";
}

}  // namespace moltrex
