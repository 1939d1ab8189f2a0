#include <windows.h>

#include "estado_de_teclas.h"

namespace moltrex {

namespace {

class EstadoDeTeclasWindows : public EstadoDeTeclas {
public:
    bool abajo(std::int32_t teclaVirtual) override {
        // The most significant bit is set while the key is down, whichever program has focus.
        return (static_cast<unsigned short>(GetAsyncKeyState(teclaVirtual)) & 0x8000u) != 0;
    }
};

}  // namespace

std::unique_ptr<EstadoDeTeclas> crearEstadoDeTeclas() {
    return std::make_unique<EstadoDeTeclasWindows>();
}

void prepararPlataforma() {}

}  // namespace moltrex
