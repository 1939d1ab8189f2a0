// An answer of the service, independent of HTTP.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace moltrex::servicio {

struct Respuesta {
    int estado = 200;
    std::string tipo;  // Content-Type
    std::string cuerpo;
    std::vector<std::pair<std::string, std::string>> cabeceras;  // besides Content-Type
};

}  // namespace moltrex::servicio
