// Settings of the service, from command-line flags over environment variables over defaults.
// The API secret comes only from the environment or from a file, never from a flag (flags are
// visible to every user of the machine).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/jwt.h"
#include "nucleo/resultado.h"

namespace moltrex::servicio {

struct Configuracion {
    std::string direccion = "127.0.0.1";
    int puerto = 7790;
    std::string apiLiveKit = "http://127.0.0.1:7780";  // where the service calls the room API
    std::string urlPublica = "wss://127.0.0.1:7880";   // what clients are told to connect to
    Credenciales credenciales;
    // The desktop app's page only; the development stack adds the development server's origin.
    std::vector<std::string> origenes = {"moltrex://localhost"};
    std::string archivoDeClaves;  // required
    // Peers whose X-Real-IP is believed, as canonical addresses (see direccionCanonica).
    std::vector<std::string> frentes = {"127.0.0.1", "::1"};
    // The front's secret (see secretoDelFrente); without it no X-Real-IP is believed.
    std::optional<std::string> secretoDelFrente;
    std::chrono::seconds vidaToken{600};
    // For the end-to-end tests only; not in the help text.
    std::chrono::seconds ventanaDeFallos{120};
    bool ayuda = false;
};

inline constexpr int kVidaMinima = 10;     // seconds
inline constexpr int kVidaMaxima = 86400;  // a day

using LeerVariable = std::function<std::optional<std::string>(const std::string&)>;
using LeerArchivo = std::function<std::optional<std::string>(const std::string&)>;

// `argumentos` excludes the program name. Failures carry a Spanish sentence for the operator.
Resultado<Configuracion> leerConfiguracion(const std::vector<std::string>& argumentos,
                                           const LeerVariable& variable,
                                           const LeerArchivo& archivo);

std::string textoDeAyuda();

}  // namespace moltrex::servicio
