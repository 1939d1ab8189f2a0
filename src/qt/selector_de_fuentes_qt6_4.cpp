// Qt before 6.7 asks the host nothing: the engine shares the primary screen as a whole.
#include "selector_de_fuentes.h"

namespace moltrex {

struct SelectorDeFuentes::Estado {};

SelectorDeFuentes::SelectorDeFuentes(QWebEnginePage&, TitulosPropios, Ofrecer)
    : estado_(std::make_unique<Estado>()) {}

SelectorDeFuentes::~SelectorDeFuentes() = default;

const char* SelectorDeFuentes::forma() { return "pantalla-entera"; }

Resultado<nlohmann::json> SelectorDeFuentes::elegir(const nlohmann::json&) {
    return Resultado<nlohmann::json>::fallo(
        "Esta versión no deja elegir: se comparte la pantalla entera.");
}

void SelectorDeFuentes::cancelar() {}

}  // namespace moltrex
