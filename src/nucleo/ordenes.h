#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "moltrex/resultado.h"

namespace moltrex {

// The commands the page may invoke through the bridge, by name. A name that was not
// registered is refused: the page reaches nothing else of the host.
class Ordenes {
public:
    using Manejador = std::function<Resultado<nlohmann::json>(const nlohmann::json& argumentos)>;

    void registrar(std::string nombre, Manejador manejador);

    // Runs a command given its name and its arguments as JSON text (an object); gives the
    // result as JSON text or the error text for the page.
    Resultado<std::string> invocar(std::string_view nombre, std::string_view argumentos) const;

private:
    std::map<std::string, Manejador, std::less<>> manejadores_;
};

}  // namespace moltrex
