/*
 * Finds one header's value in the raw text of a request head, without copying until a match is
 * found. Each pass cuts one line off the front of the view, so the loop ends on any input. The
 * first matching header wins, and later repeats are not looked at.
 */
#include "nucleo/cabeceras.h"

namespace moltrex::servicio {

namespace {

bool igualesSinMayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto minuscula = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    }
    return true;
}

std::string_view sinBlancos(std::string_view texto) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t'))
        texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    return texto;
}

}  // namespace

std::optional<std::string> cabeceraEnCrudo(std::string_view crudo, std::string_view nombre) {
    bool primera = true;  // the request line
    while (!crudo.empty()) {
        const auto salto = crudo.find('\n');
        // A line still arriving (no end yet) is not read: its value may be cut.
        if (salto == std::string_view::npos) break;
        auto linea = crudo.substr(0, salto);
        crudo.remove_prefix(salto + 1);
        // Lines may end in CRLF or a bare LF; without this, the blank line of a CRLF head would
        // not look empty.
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        if (primera) {
            primera = false;
            continue;
        }
        if (linea.empty()) break;  // the end of the head
        // Only the first colon separates, so "Host: h:80" keeps "h:80" as its value.
        const auto dos_puntos = linea.find(':');
        if (dos_puntos == std::string_view::npos) continue;
        // The name is compared untrimmed, so "Origin :" with a space before the colon does not
        // match "Origin".
        if (igualesSinMayusculas(linea.substr(0, dos_puntos), nombre)) {
            return std::string(sinBlancos(linea.substr(dos_puntos + 1)));
        }
    }
    return std::nullopt;
}

}  // namespace moltrex::servicio
