/*
 * Checks the head of an HTTP request and rewrites it for one of two servers. finDeLaCabecera finds
 * where the head ends; peticionParaElServidor splits it into lines, checks the request line, has
 * rutaDelServidor match the secret and choose the server, and then checks the headers one by one.
 * The new head is written only after every check has passed, and a failed check returns nothing.
 * Until then the pieces are views into the caller's buffer, which must outlive the call.
 */
#include "cabecera_de_la_pasarela.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "invitacion.h"
#include "mayusculas.h"
#include "tiempo_constante.h"

namespace moltrex {

namespace {

constexpr std::string_view kFinDeLinea = "\r\n";

// Takes unsigned char because std::isalnum is undefined for negative values, which a plain char
// can hold for bytes from 0x80 up.
bool esCaracterDeNombre(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A value of a header as RFC 9110 allows it: visible characters, spaces and tabs.
bool esValorValido(std::string_view valor) {
    // The unsigned parameter lets bytes from 0x80 up pass; with a signed char they would compare
    // below 0x20. DEL lies above that limit, hence its separate test.
    return std::ranges::all_of(valor, [](unsigned char c) { return c == '\t' || c >= 0x20; }) &&
           valor.find('\x7f') == std::string_view::npos;
}

std::string_view sinEspaciosAlrededor(std::string_view texto) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t'))
        texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    return texto;
}

struct Cabecera {
    std::string_view nombre;
    std::string_view valor;
};

// The path past the secret: "/<secreto>/s" or "/<secreto>/l", then nothing, "/…" or "?…".
std::optional<std::pair<ServidorDeLaPasarela, std::string>> rutaDelServidor(
    std::string_view ruta, std::string_view secreto) {
    // The 3 counts the first '/', the '/' after the secret and the server's letter, so the
    // indexing below stays in range: with the secret "abc" the shortest path is "/abc/s", six
    // characters. An empty secret has to be refused, or "//s" would match it.
    if (secreto.empty() || ruta.size() < secreto.size() + 3 || ruta[0] != '/') return std::nullopt;
    if (!igualesEnTiempoConstante(ruta.substr(1, secreto.size()), secreto)) return std::nullopt;
    ruta.remove_prefix(secreto.size() + 1);
    if (ruta[0] != '/') return std::nullopt;
    ServidorDeLaPasarela servidor;
    if (ruta[1] == 's') {
        servidor = ServidorDeLaPasarela::Servicio;
    } else if (ruta[1] == 'l') {
        servidor = ServidorDeLaPasarela::LiveKit;
    } else {
        return std::nullopt;
    }
    // With the secret "abc", "/abc/s" becomes "/", "/abc/s?x=1" becomes "/?x=1" and "/abc/s/v"
    // becomes "/v"; "/abc/sx" is refused.
    std::string_view resto = ruta.substr(2);
    if (resto.empty()) return std::pair{servidor, std::string("/")};
    if (resto[0] == '?') return std::pair{servidor, "/" + std::string(resto)};
    if (resto[0] != '/') return std::nullopt;
    return std::pair{servidor, std::string(resto)};
}

}  // namespace

std::optional<std::size_t> finDeLaCabecera(std::string_view datos) {
    const auto fin = datos.find("\r\n\r\n");
    if (fin == std::string_view::npos) return std::nullopt;
    // The 4 is the length of the terminator, so the result is the size of the head and the offset
    // of whatever follows it.
    return fin + 4;
}

std::optional<PeticionParaElServidor> peticionParaElServidor(std::string_view cabecera,
                                                             std::string_view secreto,
                                                             std::string_view origen,
                                                             std::string_view host) {
    if (cabecera.size() > kCabeceraMaxima || !cabecera.ends_with("\r\n\r\n")) return std::nullopt;
    cabecera.remove_suffix(2);  // the empty line; every line below ends in "\r\n"

    std::vector<std::string_view> lineas;
    while (!cabecera.empty()) {
        const auto fin = cabecera.find(kFinDeLinea);
        const std::string_view linea = cabecera.substr(0, fin);
        // A lone CR or LF inside a line would end it for one reader and not for another.
        if (linea.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
        lineas.push_back(linea);
        cabecera.remove_prefix(fin + kFinDeLinea.size());
    }
    if (lineas.empty()) return std::nullopt;

    // "METHOD SP TARGET SP HTTP/1.1"
    const std::string_view primera = lineas.front();
    const auto espacio = primera.find(' ');
    // Taking the first and the last space leaves any extra one inside `ruta`, where the check for
    // spaces and tabs below refuses it. With no space, or only one, the line lacks a part.
    const auto segundo = primera.rfind(' ');
    if (espacio == std::string_view::npos || segundo == espacio) return std::nullopt;
    const std::string_view metodo = primera.substr(0, espacio);
    const std::string_view ruta = primera.substr(espacio + 1, segundo - espacio - 1);
    if (primera.substr(segundo + 1) != "HTTP/1.1") return std::nullopt;
    constexpr std::array<std::string_view, 3> kMetodos{"GET", "HEAD", "OPTIONS"};
    if (std::ranges::find(kMetodos, metodo) == kMetodos.end()) return std::nullopt;
    if (ruta.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    auto destino = rutaDelServidor(ruta, secreto);
    if (!destino) return std::nullopt;

    std::vector<Cabecera> cabeceras;
    int origenes = 0;
    bool mejora = false;
    for (std::size_t i = 1; i < lineas.size(); ++i) {
        const std::string_view linea = lineas[i];
        const auto dosPuntos = linea.find(':');
        // An empty line has no colon either, so data holding a second head after the first is
        // refused here.
        if (dosPuntos == std::string_view::npos || dosPuntos == 0) return std::nullopt;
        const std::string_view nombre = linea.substr(0, dosPuntos);
        if (!std::ranges::all_of(nombre, esCaracterDeNombre)) return std::nullopt;
        const std::string_view valor = sinEspaciosAlrededor(linea.substr(dosPuntos + 1));
        if (!esValorValido(valor)) return std::nullopt;
        // Each Origin must match exactly; the count, tested after the loop, refuses a request with
        // none or with several.
        if (igualesSinMayusculas(nombre, "Origin")) {
            ++origenes;
            if (valor != origen) return std::nullopt;
        }
        if (igualesSinMayusculas(nombre, "Upgrade"))
            mejora = igualesSinMayusculas(valor, "websocket");
        // What only this hop means, and the gateway's own address: the server gets its own.
        if (igualesSinMayusculas(nombre, "Host") || igualesSinMayusculas(nombre, "Connection") ||
            igualesSinMayusculas(nombre, "Keep-Alive") ||
            igualesSinMayusculas(nombre, "Proxy-Connection")) {
            // Skipped only after the name and value checks, so a malformed Host refuses the
            // request even though it would not be forwarded. Upgrade is not in this group: it is
            // forwarded, and the matching Connection is written at the end.
            continue;
        }
        cabeceras.push_back({nombre, valor});
    }
    if (origenes != 1) return std::nullopt;

    const int puerto =
        destino->first == ServidorDeLaPasarela::LiveKit ? kPuertoDeLiveKit : kPuertoDelServicio;
    PeticionParaElServidor peticion;
    peticion.servidor = destino->first;
    std::string& salida = peticion.cabecera;
    salida.append(metodo).append(" ").append(destino->second).append(" HTTP/1.1\r\n");
    salida.append("Host: ").append(host).append(":").append(std::to_string(puerto)).append("\r\n");
    for (const auto& [nombre, valor] : cabeceras) {
        salida.append(nombre).append(": ").append(valor).append("\r\n");
    }
    // Connection was dropped above, so exactly one is written, chosen by whether Upgrade said
    // "websocket".
    salida.append(mejora ? "Connection: Upgrade\r\n" : "Connection: close\r\n");
    salida.append("\r\n");
    return peticion;
}

}  // namespace moltrex
