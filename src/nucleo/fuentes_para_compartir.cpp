/*
 * Builds the list of screens and windows offered for sharing, writes it as JSON, and checks the
 * choice that comes back. The row number ties the steps together: listarFuentes records each
 * source's index in the engine's own list, leerEleccion reads it back with type and name, and
 * filaElegida releases it if the same source is still offered.
 */
#include "fuentes_para_compartir.h"

#include <algorithm>

namespace moltrex {

std::vector<FuenteParaCompartir> listarFuentes(const std::vector<std::string>& pantallas,
                                               const std::vector<std::string>& ventanas,
                                               const std::set<std::string>& titulosPropios) {
    std::vector<FuenteParaCompartir> fuentes;
    for (std::size_t i = 0; i < pantallas.size(); ++i) {
        fuentes.push_back({TipoDeFuente::pantalla, static_cast<int>(i),
                           pantallas.size() == 1 ? std::string("Pantalla entera")
                                                 : "Pantalla " + std::to_string(i + 1)});
    }
    for (std::size_t i = 0; i < ventanas.size(); ++i) {
        const auto& titulo = ventanas[i];
        // Skipped windows still use up their index, so rows may have gaps: for the titles "" and
        // "Editor", the one entry left has row 1. Renumbering would point at another window.
        if (titulo.empty() || titulosPropios.contains(titulo)) continue;
        fuentes.push_back({TipoDeFuente::ventana, static_cast<int>(i), titulo});
    }
    return fuentes;
}

namespace {

const char* nombreDeTipo(TipoDeFuente tipo) {
    return tipo == TipoDeFuente::pantalla ? "pantalla" : "ventana";
}

}  // namespace

nlohmann::json fuentesComoJson(const std::vector<FuenteParaCompartir>& fuentes) {
    auto lista = nlohmann::json::array();
    for (const auto& fuente : fuentes) {
        lista.push_back({{"tipo", nombreDeTipo(fuente.tipo)},
                         {"fila", fuente.fila},
                         {"nombre", fuente.nombre}});
    }
    return lista;
}

Resultado<FuenteParaCompartir> leerEleccion(const nlohmann::json& argumentos) {
    const auto mal = [] {
        return Resultado<FuenteParaCompartir>::fallo(
            "La elección tiene que traer tipo («pantalla» o «ventana»), fila y nombre.");
    };
    const auto tipo = argumentos.find("tipo");
    const auto fila = argumentos.find("fila");
    const auto nombre = argumentos.find("nombre");
    // The missing-field tests come first because an end iterator must not be dereferenced.
    // Arguments that are not an object also end here, since find gives end() for them.
    if (tipo == argumentos.end() || fila == argumentos.end() || nombre == argumentos.end() ||
        !tipo->is_string() || !fila->is_number_integer() || !nombre->is_string()) {
        return mal();
    }
    const auto texto = tipo->get<std::string>();
    if (texto != "pantalla" && texto != "ventana") return mal();
    // Read as a wide integer and bounded before the narrowing to int, so a large number is refused
    // instead of wrapping to some other row.
    const auto numero = fila->get<long long>();
    if (numero < 0 || numero > 100000) return mal();
    return Resultado<FuenteParaCompartir>::exito(
        {texto == "pantalla" ? TipoDeFuente::pantalla : TipoDeFuente::ventana,
         static_cast<int>(numero), nombre->get<std::string>()});
}

std::optional<int> filaElegida(const std::vector<FuenteParaCompartir>& ofrecidas,
                               const FuenteParaCompartir& eleccion) {
    // Equality covers type, row and name together: a choice of row 2 named "Editor" fails if row 2
    // now carries another title.
    if (std::find(ofrecidas.begin(), ofrecidas.end(), eleccion) == ofrecidas.end()) {
        return std::nullopt;
    }
    return eleccion.fila;
}

}  // namespace moltrex
