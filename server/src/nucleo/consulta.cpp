/*
 * Splits a query string into name and value pairs, decodes them, and finds the first value for a
 * name. Splitting comes before decoding, so an encoded "%26" or "%3D" ends up inside a name or
 * value instead of acting as a separator.
 */
#include "nucleo/consulta.h"

namespace moltrex::servicio {

namespace {

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodificarComponente(std::string_view texto) {
    std::string salida;
    salida.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c == '+') {
            salida.push_back(' ');
        } else if (c == '%' && i + 2 < texto.size() && valorHex(texto[i + 1]) >= 0 &&
                   valorHex(texto[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is raw bytes, with no check
            // that they form valid UTF-8.
            salida.push_back(
                static_cast<char>(valorHex(texto[i + 1]) * 16 + valorHex(texto[i + 2])));
            i += 2;
        } else {
            salida.push_back(c);
        }
    }
    return salida;
}

Parametros analizarConsulta(std::string_view consulta) {
    Parametros parametros;
    while (!consulta.empty()) {
        const auto fin = consulta.find('&');
        const auto pieza = consulta.substr(0, fin);
        consulta.remove_prefix(fin == std::string_view::npos ? consulta.size() : fin + 1);
        if (pieza.empty()) continue;
        const auto igual = pieza.find('=');
        // Only the first "=" separates, so "a=b=c" has the name "a" and the value "b=c".
        if (igual == std::string_view::npos) {
            parametros.emplace_back(decodificarComponente(pieza), std::string{});
        } else {
            parametros.emplace_back(decodificarComponente(pieza.substr(0, igual)),
                                    decodificarComponente(pieza.substr(igual + 1)));
        }
    }
    return parametros;
}

// Compares decoded names, case included. A name present without a value gives an empty string,
// which differs from the nothing returned for a missing name.
std::optional<std::string> primerValor(const Parametros& parametros, std::string_view nombre) {
    for (const auto& [clave, valor] : parametros) {
        if (clave == nombre) return valor;
    }
    return std::nullopt;
}

}  // namespace moltrex::servicio
