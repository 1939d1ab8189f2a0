// The service's reasons for a failure: the HTTP status to answer with and one Spanish sentence
// for the user.
#pragma once

#include <string>

#include "moltrex/resultado.h"

namespace moltrex::servicio {

struct Fallo {
    int estado = 500;
    std::string mensaje;

    bool operator==(const Fallo&) const = default;
};

template <typename T>
using Resultado = moltrex::Resultado<T, Fallo>;

}  // namespace moltrex::servicio
