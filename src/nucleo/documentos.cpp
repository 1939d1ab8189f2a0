/*
 * Turns a request path into a reply built from the embedded front-end documents. The path becomes
 * a lookup key, the key is tried with several fallbacks, the match is decompressed, and an HTML
 * page gets the policy written into it. The media type and the page test use the key of the
 * document found, not the path asked for, so a route such as "/ajustes" answered by "index.html"
 * goes out as text/html with the policy inside. Nothing is kept between calls; lookups return
 * pointers into the caller's span, whose elements must outlive them.
 */
#include "documentos.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "brotli.h"
#include "mayusculas.h"

namespace moltrex {

namespace {

// Gives -1 for a character that is not a hexadecimal digit, so the caller can tell it from the
// digit 0; 'c' and 'C' both give 12.
int valorHexadecimal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool terminaEn(std::string_view texto, std::string_view final) {
    return texto.size() >= final.size() && texto.substr(texto.size() - final.size()) == final;
}

const DocumentoIncrustado* buscarClave(std::span<const DocumentoIncrustado> documentos,
                                       std::string_view clave) {
    const auto it = std::find_if(documentos.begin(), documentos.end(),
                                 [&](const DocumentoIncrustado& d) { return d.clave == clave; });
    return it == documentos.end() ? nullptr : &*it;
}

}  // namespace

std::string decodificarPorcentajes(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Both digits must lie inside the text, so "50%" and "a%4" keep their percent sign and
        // never read past the end.
        if (texto[i] == '%' && i + 2 < texto.size()) {
            const int alto = valorHexadecimal(texto[i + 1]);
            const int bajo = valorHexadecimal(texto[i + 2]);
            if (alto >= 0 && bajo >= 0) {
                salida.push_back(static_cast<char>(alto * 16 + bajo));
                // The loop's own increment steps over the percent sign and this skips the two
                // digits: "a%20b" comes out as "a b". Decoded characters are not scanned again, so
                // "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        salida.push_back(texto[i]);
    }
    return salida;
}

std::string claveDeRuta(std::string_view ruta) {
    // The trailing slash goes before decoding, so one written as %2F at the end stays in the key.
    // "/" is left empty here and ends as "index.html"; "/ajustes/" ends as "ajustes".
    if (terminaEn(ruta, "/")) ruta.remove_suffix(1);
    std::string clave = decodificarPorcentajes(ruta);
    if (clave.empty()) return "index.html";
    if (clave.front() == '/') clave.erase(0, 1);
    return clave;
}

const DocumentoIncrustado* buscarDocumento(std::span<const DocumentoIncrustado> documentos,
                                           std::string_view ruta) {
    const std::string clave = claveDeRuta(ruta);
    // Order decides which document wins: an exact key beats a page of the same name. The last
    // candidate sends unknown paths to the main page, so a missing script or image also gets that
    // page instead of an error.
    for (const std::string& candidata :
         {clave, clave + ".html", clave + "/index.html", std::string("index.html")}) {
        if (const auto* documento = buscarClave(documentos, candidata)) return documento;
    }
    return nullptr;
}

std::string_view tipoDeContenido(std::string_view clave) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> tipos{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".wav", "audio/wav"},
        {".txt", "text/plain"},
    }};
    for (const auto& [extension, tipo] : tipos) {
        if (terminaEn(clave, extension)) return tipo;
    }
    return "application/octet-stream";
}

bool esPagina(std::string_view clave) { return terminaEn(clave, ".html"); }

std::string insertarPolitica(std::string_view html, std::string_view politica) {
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(politica) + "\">";
    // The head's opening tag, in any letter case and with or without attributes.
    const std::string minusculas = enMinusculas(std::string(html));
    std::size_t posicion = 0;
    while ((posicion = minusculas.find("<head", posicion)) != std::string::npos) {
        // The character after "<head" tells the tag from longer names: "<header>" has 'e' there
        // and the search moves on. Text that ends right after "<head" yields a null character,
        // which matches neither test.
        const char siguiente = posicion + 5 < minusculas.size() ? minusculas[posicion + 5] : '\0';
        if (siguiente == '>' || std::isspace(static_cast<unsigned char>(siguiente))) break;
        posicion += 5;
    }
    std::string salida(html);
    if (posicion == std::string::npos) {
        // A page without a head still gets the policy ahead of everything it holds.
        return meta + salida;
    }
    // Skips the tag's attributes, so the policy lands right after the closing bracket. A tag that
    // never closes is handled like a page without a head.
    const std::size_t fin = minusculas.find('>', posicion);
    if (fin == std::string::npos) return meta + salida;
    salida.insert(fin + 1, meta);
    return salida;
}

Resultado<RespuestaDeDocumento> servirDocumento(std::span<const DocumentoIncrustado> documentos,
                                                std::string_view ruta, std::string_view politica) {
    const DocumentoIncrustado* documento = buscarDocumento(documentos, ruta);
    if (documento == nullptr) {
        return Resultado<RespuestaDeDocumento>::fallo("la página no está incrustada");
    }
    auto contenido = descomprimirBrotli(documento->comprimido, documento->tamano);
    if (!contenido) return Resultado<RespuestaDeDocumento>::fallo(contenido.error());
    // The type can be kept as a view because tipoDeContenido returns string literals, which last
    // as long as the program.
    RespuestaDeDocumento respuesta{std::move(contenido).valor(), tipoDeContenido(documento->clave)};
    if (esPagina(documento->clave)) {
        respuesta.contenido = insertarPolitica(respuesta.contenido, politica);
    }
    return Resultado<RespuestaDeDocumento>::exito(std::move(respuesta));
}

}  // namespace moltrex
