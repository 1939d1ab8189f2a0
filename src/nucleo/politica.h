#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace moltrex {

struct OpcionesDePolitica {
    // The host's loopback gateway to the group's server (token service and media server); 0
    // while no invitation is stored, and then the page reaches no server at all.
    int puertoDeLaPasarela = 0;
    std::vector<std::string>
        digestos;  // SHA-256 of each script the host places into the page, base64
    bool desarrollo = false;
    // The host's own loopback socket that hands the page a desktop share's frames; 0 for none.
    int puertoDeImagenes = 0;
};

// The Vite development server the development build loads the page from.
inline constexpr const char* kServidorDeDesarrollo = "http://localhost:1420";
// The gateway's port in the development build, fixed so that the policy the development server
// sends can name it.
inline constexpr int kPuertoDeLaPasarelaDeDesarrollo = 1421;

// The page's content-security policy, with a script-src of 'self' plus the given digests.
std::string politicaDeContenido(const OpcionesDePolitica& opciones);

// Where the engine is about to go, as the URL writes it (port -1 when it writes none).
struct Destino {
    std::string esquema;
    std::string host;
    int puerto = -1;
};

// Whether the engine may go there on the page's behalf: the page's own origin (`origenPropio`,
// written "esquema://host[:puerto]"), the connections its policy lists, or data the page holds
// itself (blob:, data:). The host refuses everything else, whatever the page's policy says.
bool destinoPermitido(const OpcionesDePolitica& opciones, std::string_view origenPropio,
                      const Destino& destino);

}  // namespace moltrex
