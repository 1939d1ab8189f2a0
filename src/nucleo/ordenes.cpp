/*
 * Keeps a table of named handlers and runs one from JSON text, turning each outcome into text or
 * an error.
 */
#include "ordenes.h"

#include <utility>

namespace moltrex {

void Ordenes::registrar(std::string nombre, Manejador manejador) {
    // Registering a name again replaces its earlier handler.
    manejadores_.insert_or_assign(std::move(nombre), std::move(manejador));
}

Resultado<std::string> Ordenes::invocar(std::string_view nombre,
                                        std::string_view argumentos) const {
    const auto it = manejadores_.find(nombre);
    if (it == manejadores_.end()) {
        return Resultado<std::string>::fallo("Orden no permitida: " + std::string(nombre));
    }
    // Without exceptions, malformed text yields a discarded value, so it is refused together with
    // valid JSON that is not an object, such as "[]".
    auto valor = nlohmann::json::parse(argumentos, nullptr, /*allow_exceptions=*/false);
    if (valor.is_discarded() || !valor.is_object()) {
        return Resultado<std::string>::fallo("Los argumentos de " + std::string(nombre) +
                                             " tienen que ser un objeto JSON.");
    }
    auto resultado = it->second(valor);
    if (!resultado) return Resultado<std::string>::fallo(resultado.error());
    return Resultado<std::string>::exito(resultado.valor().dump());
}

}  // namespace moltrex
