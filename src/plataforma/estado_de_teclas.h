#pragma once

#include <cstdint>
#include <memory>

namespace moltrex {

// Whether a key is down anywhere in the system, whichever program has the focus, by its
// virtual-key code (17 Control, 65 A, 112 F1...). Used from the watcher thread only.
class EstadoDeTeclas {
public:
    virtual ~EstadoDeTeclas() = default;
    virtual bool abajo(std::int32_t teclaVirtual) = 0;
};

std::unique_ptr<EstadoDeTeclas> crearEstadoDeTeclas();

// Whatever the platform needs before any window-system call of the process.
void prepararPlataforma();

}  // namespace moltrex
