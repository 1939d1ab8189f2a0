#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "moltrex/resultado.h"

namespace moltrex {

// What a screen share may take, as the engine lists it: its screens and the other programs'
// windows, each by its row in the engine's list.
enum class TipoDeFuente { pantalla, ventana };

struct FuenteParaCompartir {
    TipoDeFuente tipo;
    int fila;
    std::string nombre;

    bool operator==(const FuenteParaCompartir&) const = default;
};

// The list the page is offered. Screens get Spanish names of their own ("Pantalla entera", or
// "Pantalla 1", "Pantalla 2"… when there are several); windows keep their titles as the system
// gives them (text, never markup), except untitled ones and the host's own windows, which
// sharing would only mirror back.
std::vector<FuenteParaCompartir> listarFuentes(const std::vector<std::string>& pantallas,
                                               const std::vector<std::string>& ventanas,
                                               const std::set<std::string>& titulosPropios);

nlohmann::json fuentesComoJson(const std::vector<FuenteParaCompartir>& fuentes);

// The page's choice, {tipo, fila, nombre}, read strictly.
Resultado<FuenteParaCompartir> leerEleccion(const nlohmann::json& argumentos);

// The row to answer with: only one the list still offers under the name the page showed. A
// list that changed since (a window closed, another opened in its row) gives nothing, and the
// request must then be cancelled: an answer with no valid row would take the whole screen.
std::optional<int> filaElegida(const std::vector<FuenteParaCompartir>& ofrecidas,
                               const FuenteParaCompartir& eleccion);

}  // namespace moltrex
