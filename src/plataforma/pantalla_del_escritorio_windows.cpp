#include "pantalla_del_escritorio.h"

namespace moltrex {

// The engine takes the screen by itself on Windows.
std::unique_ptr<PantallaDelEscritorio> crearPantallaDelEscritorio(
    PantallaDelEscritorio::Avisos avisos) {
    return std::make_unique<SinPantallaDelEscritorio>(std::move(avisos));
}

}  // namespace moltrex
