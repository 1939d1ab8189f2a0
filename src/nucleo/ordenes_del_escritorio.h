#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moltrex/resultado.h"

namespace moltrex {

// The commands a desktop without global shortcuts runs on its own keys (`moltrex --silenciar`,
// `--hablar`, `--callar`), carried to the running app over its local channel one line each.
enum class OrdenDelEscritorio { silenciar, hablar, callar };

// The command of a program argument ("--silenciar"...), or nothing.
std::optional<OrdenDelEscritorio> ordenDeArgumento(std::string_view argumento);

// The command's line on the channel, newline included.
std::string lineaDeOrden(OrdenDelEscritorio orden);

// Reads the commands of one connection as its bytes arrive. Anything but the three lines is
// refused, and so is everything after it: the connection is to be closed.
class LectorDeOrdenes {
public:
    static constexpr std::size_t kLargoMaximo = 16;

    // The commands complete in what arrived so far, or why the connection is refused.
    Resultado<std::vector<OrdenDelEscritorio>> leer(std::string_view trozo);

private:
    std::string pendiente_;
    bool rechazado_ = false;
};

}  // namespace moltrex
