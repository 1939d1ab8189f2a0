#include "politica.h"

#include <algorithm>
#include <iterator>

#include "mayusculas.h"

namespace moltrex {

namespace {

// The sources of connect-src after 'self': the development server's socket, the host's socket
// of a desktop share's frames, then the host's gateway to the group's server (LiveKit's
// signalling WebSocket, its plain requests and the token service's). The page never reaches the
// server itself: the gateway makes every connection and checks the server's key.
std::vector<std::string> conexionesDelServidor(const OpcionesDePolitica& opciones) {
    std::vector<std::string> conexiones;
    if (opciones.desarrollo) conexiones.emplace_back("ws://localhost:1420");
    if (opciones.puertoDeImagenes > 0) {
        conexiones.push_back("ws://127.0.0.1:" + std::to_string(opciones.puertoDeImagenes));
    }
    if (opciones.puertoDeLaPasarela > 0) {
        const std::string pasarela = "127.0.0.1:" + std::to_string(opciones.puertoDeLaPasarela);
        conexiones.push_back("http://" + pasarela);
        conexiones.push_back("ws://" + pasarela);
    }
    return conexiones;
}

std::string directiva(std::string_view nombre, const std::vector<std::string>& fuentes) {
    std::string texto(nombre);
    for (const auto& fuente : fuentes) texto += " " + fuente;
    return texto;
}

}  // namespace

std::string politicaDeContenido(const OpcionesDePolitica& opciones) {
    // The bridge travels over the web channel, never through a connection of the page.
    std::vector<std::string> conexiones{"'self'"};
    std::ranges::move(conexionesDelServidor(opciones), std::back_inserter(conexiones));

    // WebAssembly for the microphone's noise model, and the audio worklet that runs it, which
    // the page hands the engine as a blob: of its own making.
    std::vector<std::string> guiones{"'self'", "'wasm-unsafe-eval'", "blob:"};
    for (const auto& digesto : opciones.digestos) guiones.push_back("'sha256-" + digesto + "'");

    return directiva("default-src", {"'self'"}) + "; " + directiva("connect-src", conexiones) +
           "; " + directiva("img-src", {"'self'", "blob:", "data:"}) + "; " +
           directiva("media-src", {"'self'", "blob:", "mediastream:"}) + "; " +
           directiva("style-src", {"'self'", "'unsafe-inline'"}) + "; " +
           directiva("script-src", guiones) +
           "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

bool destinoPermitido(const OpcionesDePolitica& opciones, std::string_view origenPropio,
                      const Destino& destino) {
    const std::string esquema = enMinusculas(destino.esquema);
    if (esquema == "blob" || esquema == "data") return true;
    std::string host = enMinusculas(destino.host);
    if (host.find(':') != std::string::npos) host = "[" + host + "]";  // IPv6, as origins write it
    std::string origen = esquema + "://" + host;
    if (destino.puerto >= 0) origen += ":" + std::to_string(destino.puerto);
    if (origen == enMinusculas(std::string(origenPropio))) return true;
    return std::ranges::any_of(conexionesDelServidor(opciones), [&](const std::string& fuente) {
        return enMinusculas(fuente) == origen;
    });
}

}  // namespace moltrex
