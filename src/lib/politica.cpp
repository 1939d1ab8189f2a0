#include "politica.h"

namespace moltrex {

namespace {

std::string directiva(std::string_view nombre, const std::vector<std::string>& fuentes) {
    std::string texto(nombre);
    for (const auto& fuente : fuentes) texto += " " + fuente;
    return texto;
}

}  // namespace

std::string politicaDeContenido(const OpcionesDePolitica& opciones) {
    const std::string& host = opciones.servidor;
    // The bridge travels over the web channel, never through a connection of the page.
    std::vector<std::string> conexiones{"'self'"};
    if (opciones.desarrollo) conexiones.emplace_back("ws://localhost:1420");
    conexiones.push_back("ws://" + host + ":7880");
    conexiones.push_back("http://" + host + ":7880");
    conexiones.push_back("http://" + host + ":7890");
    if (opciones.desarrollo)
        conexiones.push_back("http://" + opciones.servidorDesarrollo + ":7890");

    std::vector<std::string> guiones{"'self'"};
    for (const auto& digesto : opciones.digestos) guiones.push_back("'sha256-" + digesto + "'");

    return directiva("default-src", {"'self'"}) + "; " + directiva("connect-src", conexiones) +
           "; " + directiva("img-src", {"'self'", "blob:", "data:"}) + "; " +
           directiva("media-src", {"'self'", "blob:", "mediastream:"}) + "; " +
           directiva("style-src", {"'self'", "'unsafe-inline'"}) + "; " +
           directiva("script-src", guiones);
}

}  // namespace moltrex
