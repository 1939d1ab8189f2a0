#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "moltrex/resultado.h"

class QWebEnginePage;

namespace moltrex {

// Which screen or window a share takes. Where the engine leaves the choice to the host (Qt 6.7
// and later), the page is offered the sources and the request is answered once, with what the
// user chose or with nothing; before that the engine takes the whole screen by itself. One form
// per Qt line, chosen by CMake (selector_de_fuentes_qt6_4.cpp, selector_de_fuentes_qt6_8.cpp).
class SelectorDeFuentes {
public:
    // The titles of the host's own windows, left out of the list.
    using TitulosPropios = std::function<std::set<std::string>()>;
    // Hands the page the list to choose from (see fuentesComoJson).
    using Ofrecer = std::function<void(const nlohmann::json& fuentes)>;

    SelectorDeFuentes(QWebEnginePage& pagina, TitulosPropios titulosPropios, Ofrecer ofrecer);
    ~SelectorDeFuentes();
    SelectorDeFuentes(const SelectorDeFuentes&) = delete;
    SelectorDeFuentes& operator=(const SelectorDeFuentes&) = delete;

    // "selector" where the user chooses here, "pantalla-entera" where the engine takes the whole
    // screen without asking.
    static const char* forma();

    // The page's choice for the request in course ({tipo, fila, nombre}, as it was offered).
    Resultado<nlohmann::json> elegir(const nlohmann::json& argumentos);

    // Nothing is shared for the request in course, if there is one: the user cancelled, or the
    // document that asked is gone.
    void cancelar();

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

}  // namespace moltrex
