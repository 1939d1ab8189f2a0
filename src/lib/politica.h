#pragma once

#include <string>
#include <vector>

namespace moltrex {

struct OpcionesDePolitica {
    std::string servidor;  // host of the token service and the media server
    std::vector<std::string>
        digestos;  // SHA-256 of each script the host places into the page, base64
    bool desarrollo = false;
    std::string servidorDesarrollo;  // second token-service machine, development form only
};

// The Vite development server the development build loads the page from.
inline constexpr const char* kServidorDeDesarrollo = "http://localhost:1420";

// The page's content-security policy, with a script-src of 'self' plus the given digests.
std::string politicaDeContenido(const OpcionesDePolitica& opciones);

}  // namespace moltrex
