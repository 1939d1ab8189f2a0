// Failed key checks counted per client address: after `maximo` failures within `ventana`, the
// address is refused (whatever it presents) until the oldest of those failures has left the
// window. The table of addresses is bounded: when it is full, the address whose last failure is
// the oldest is forgotten first.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nucleo/cache_compartida.h"

namespace moltrex::servicio {

inline constexpr std::size_t kMaximoFallos = 10;
inline constexpr std::chrono::seconds kVentanaDeFallos{120};
inline constexpr std::size_t kDireccionesSeguidas = 4096;

class LimiteDeFallos {
public:
    LimiteDeFallos(RelojMonotono reloj, std::chrono::seconds ventana = kVentanaDeFallos,
                   std::size_t maximo = kMaximoFallos,
                   std::size_t capacidad = kDireccionesSeguidas);

    // Whole seconds (at least 1) until `direccion` may try again, or nothing if it may now.
    std::optional<std::chrono::seconds> espera(const std::string& direccion);
    void anotarFallo(const std::string& direccion);

    std::size_t direccionesSeguidas();

private:
    using Instante = std::chrono::steady_clock::time_point;
    struct Registro {
        std::string direccion;
        std::vector<Instante> fallos;  // the latest `maximo_`, oldest first
    };

    void olvidarCaducadas(Instante ahora);

    const RelojMonotono reloj_;
    const std::chrono::steady_clock::duration ventana_;
    const std::size_t maximo_;
    const std::size_t capacidad_;
    std::mutex mutex_;
    // Most recent failure first.
    std::list<Registro> registros_;
    std::unordered_map<std::string, std::list<Registro>::iterator> porDireccion_;
};

}  // namespace moltrex::servicio
