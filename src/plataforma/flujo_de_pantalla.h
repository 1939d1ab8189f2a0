#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imagen_de_pantalla.h"
#include "moltrex/resultado.h"

namespace moltrex {

// The frames of one PipeWire video stream that the desktop made for a share (the screen-cast
// portal's node, on the connection the portal opened for it). Its own thread runs the stream;
// both callbacks are called there.
class FlujoDePantalla {
public:
    // Whether a frame is wanted now: an unwanted one is not even read.
    using Quiere = std::function<bool()>;
    using Imagen = std::function<void(const VistaDeImagen&)>;
    // The stream ended by itself (the desktop stopped it, the window went): why, in Spanish.
    using Fin = std::function<void(const std::string& motivo)>;

    virtual ~FlujoDePantalla() = default;

    // Takes `conexion` (a file descriptor the portal gave) in every case.
    static Resultado<std::unique_ptr<FlujoDePantalla>> abrir(int conexion, std::uint32_t nodo,
                                                             Quiere quiere, Imagen imagen, Fin fin);
};

}  // namespace moltrex
