#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moltrex/resultado.h"

namespace moltrex {

// One file of the front-end build, stored Brotli-compressed inside the executable.
struct DocumentoIncrustado {
    std::string_view clave;  // path without the leading "/", e.g. "assets/index-abc.js"
    std::span<const std::uint8_t> comprimido;
    std::size_t tamano;  // size once decompressed
};

// The documents compiled into this executable (generated at build time).
std::span<const DocumentoIncrustado> documentosIncrustados();

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string decodificarPorcentajes(std::string_view texto);

// Turns a request path into the key it is looked up under: one trailing "/" dropped,
// escapes decoded, the leading "/" dropped, and the empty path becomes "index.html".
std::string claveDeRuta(std::string_view ruta);

// The document a request path resolves to: the key itself, then key + ".html", then
// key + "/index.html", then "index.html"; nothing only when even the page is missing.
const DocumentoIncrustado* buscarDocumento(std::span<const DocumentoIncrustado> documentos,
                                           std::string_view ruta);

// Media type of a served file, from its extension.
std::string_view tipoDeContenido(std::string_view clave);

bool esPagina(std::string_view clave);

// Places the policy into an HTML page as the first element of its head, so that it is in
// force before any script of the page runs.
std::string insertarPolitica(std::string_view html, std::string_view politica);

struct RespuestaDeDocumento {
    std::string contenido;
    std::string_view tipo;
};

// Everything a request for the application origin gets: the resolved document, decompressed,
// with the policy inside when it is a page.
Resultado<RespuestaDeDocumento> servirDocumento(std::span<const DocumentoIncrustado> documentos,
                                                std::string_view ruta, std::string_view politica);

}  // namespace moltrex
