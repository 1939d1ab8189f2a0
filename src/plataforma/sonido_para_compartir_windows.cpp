// On Windows the engine's own capture of a screen carries the system's sound and leaves this
// document's out by itself: there is nothing to make here.
#include "sonido_para_compartir.h"

namespace moltrex {

namespace {

class SonidoDelSistema : public SonidoParaCompartir {
public:
    Disponibilidad disponibilidad() override { return {false, ""}; }
    Resultado<std::string> abrir() override {
        return Resultado<std::string>::fallo(
            "El sonido de la pantalla lo da el propio sistema en Windows.");
    }
    void cerrar() override {}
};

}  // namespace

// Nothing plays into a sound server of the host's making here.
bool esProcesoPropio(int) { return false; }

std::unique_ptr<SonidoParaCompartir> crearSonidoParaCompartir(std::function<bool(int pid)>) {
    return std::make_unique<SonidoDelSistema>();
}

}  // namespace moltrex
