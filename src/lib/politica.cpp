#include "politica.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "invitacion.h"

namespace moltrex {

namespace {

// The sources of connect-src after 'self': the development server's socket, the host's socket
// of a desktop share's frames, then the group's server behind TLS: LiveKit's signalling (a
// WebSocket and the client's plain requests) and the token service.
std::vector<std::string> conexionesDelServidor(const OpcionesDePolitica& opciones) {
    const std::string& host = opciones.servidor;
    std::vector<std::string> conexiones;
    if (opciones.desarrollo) conexiones.emplace_back("ws://localhost:1420");
    if (opciones.puertoDeImagenes > 0) {
        conexiones.push_back("ws://127.0.0.1:" + std::to_string(opciones.puertoDeImagenes));
    }
    if (host.empty()) return conexiones;
    const std::string livekit = host + ":" + std::to_string(kPuertoDeLiveKit);
    conexiones.push_back("wss://" + livekit);
    conexiones.push_back("https://" + livekit);
    conexiones.push_back("https://" + host + ":" + std::to_string(kPuertoDelServicio));
    return conexiones;
}

std::string enMinusculas(std::string texto) {
    std::ranges::transform(texto, texto.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return texto;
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
           directiva("script-src", guiones);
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
