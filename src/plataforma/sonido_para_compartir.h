#pragma once

#include <functional>
#include <memory>
#include <string>

#include "moltrex/resultado.h"

namespace moltrex {

// The system's sound for a screen share, without this app's own playback (the call's voices): a
// virtual microphone that carries every other program's playback, kept while a share with sound
// runs and removed when it ends. One form per platform: sonido_para_compartir_linux.cpp (the
// desktop's PipeWire), sonido_para_compartir_windows.cpp (none: there the engine's own capture
// leaves this document's sound out by itself).
class SonidoParaCompartir {
public:
    struct Disponibilidad {
        bool disponible = false;
        // Why not, in Spanish, for the share panel; empty when it is available.
        std::string motivo;
    };

    virtual ~SonidoParaCompartir() = default;

    // Whether this session can give it, and if not, why.
    virtual Disponibilidad disponibilidad() = 0;
    // Makes the virtual microphone, or keeps the one already made, and from then on follows the
    // programs that start and stop playing. Gives the name the engine lists it under (the label
    // of its input device), or the error in Spanish; a failure leaves nothing behind.
    virtual Resultado<std::string> abrir() = 0;
    // Removes everything it made. Harmless when nothing is open.
    virtual void cerrar() = 0;
};

// `propio(pid)` tells whether a playing process is this app (the host or one of its engine's
// processes): its streams are left out.
std::unique_ptr<SonidoParaCompartir> crearSonidoParaCompartir(std::function<bool(int pid)> propio);

// Whether `pid` is this process or one of its descendants (the engine's processes are), from
// the system's process tree.
bool esProcesoPropio(int pid);

}  // namespace moltrex
