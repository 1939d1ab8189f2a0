/*
 * Picks one way of hearing shortcuts from what the session offers, and gives each way its text
 * name.
 */
#include "forma_de_atajos.h"

namespace moltrex {

FormaDeAtajos elegirFormaDeAtajos(const SesionDeEscritorio& sesion) {
    // Order matters: a Wayland session without the portal goes on to the command channel even when
    // an X server answers, never to x11.
    if (sesion.wayland && sesion.portal) return FormaDeAtajos::portal;
    if (!sesion.wayland && sesion.pantallaX) return FormaDeAtajos::x11;
    if (sesion.canal) return FormaDeAtajos::orden;
    return FormaDeAtajos::ninguna;
}

std::string_view nombreDeForma(FormaDeAtajos forma) {
    switch (forma) {
        case FormaDeAtajos::x11:
            return "x11";
        case FormaDeAtajos::windows:
            return "windows";
        case FormaDeAtajos::portal:
            return "portal";
        case FormaDeAtajos::orden:
            return "orden";
        case FormaDeAtajos::ninguna:
            break;
    }
    return "ninguna";
}

}  // namespace moltrex
