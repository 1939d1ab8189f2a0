/*
 * Parses an invitation code and accepts it only if every part is in strict form. leerInvitacion
 * trims the text, splits it at the slashes and checks version, host, pin and key in turn; one
 * failure rejects the whole code. The host must pass as an IPv4 address, a bracketed IPv6 address
 * or a lower-case name. The checks work on views of the input, and strings are copied once
 * everything has passed.
 */
#include "invitacion.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace moltrex {

namespace {

constexpr std::string_view kVersion = "moltrex1";
// 32 bytes of SHA-256 or of the group key, base64url without padding.
constexpr std::size_t kLargoDeDigesto = 43;
constexpr std::size_t kLargoMaximoDeNombre = 253;
constexpr std::size_t kLargoMaximoDeEtiqueta = 63;

bool esEspacio(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view recortar(std::string_view texto) {
    while (!texto.empty() && esEspacio(texto.front())) texto.remove_prefix(1);
    while (!texto.empty() && esEspacio(texto.back())) texto.remove_suffix(1);
    return texto;
}

bool esDigito(char c) { return c >= '0' && c <= '9'; }
bool esMinuscula(char c) { return c >= 'a' && c <= 'z'; }
bool esHexadecimal(char c) { return esDigito(c) || (c >= 'a' && c <= 'f'); }

// Keeps empty parts, so "a//b" gives three and a stray separator shows up in the count or as an
// empty part. Even empty text gives one part, which is why esNombre may call back() on the result.
std::vector<std::string_view> partir(std::string_view texto, char separador) {
    std::vector<std::string_view> partes;
    for (;;) {
        const auto posicion = texto.find(separador);
        partes.push_back(texto.substr(0, posicion));
        if (posicion == std::string_view::npos) return partes;
        texto.remove_prefix(posicion + 1);
    }
}

bool esBase64Url(std::string_view texto) {
    // 32 bytes are 256 bits, and at 6 bits per character they take 43 characters; with padding
    // there would be 44.
    return texto.size() == kLargoDeDigesto && std::ranges::all_of(texto, [](char c) {
               return esDigito(c) || esMinuscula(c) || (c >= 'A' && c <= 'Z') || c == '-' ||
                      c == '_';
           });
}

bool soloDigitos(std::string_view texto) {
    return !texto.empty() && std::ranges::all_of(texto, esDigito);
}

// Four numbers 0-255 without leading zeros: the form a URL parser gives back unchanged.
bool esIpv4Canonica(std::string_view texto) {
    const auto partes = partir(texto, '.');
    if (partes.size() != 4) return false;
    return std::ranges::all_of(partes, [](std::string_view parte) {
        // The limit of three digits keeps the value at 999 or less, so the conversion below cannot
        // overflow and its result needs no check.
        if (!soloDigitos(parte) || parte.size() > 3) return false;
        // "0" passes and "01" does not.
        if (parte.size() > 1 && parte.front() == '0') return false;
        int valor = 0;
        std::from_chars(parte.data(), parte.data() + parte.size(), valor);
        return valor <= 255;
    });
}

// Bracketed, lower-case hexadecimal groups; the page's URL parser holds it to its canonical form.
bool esIpv6EntreCorchetes(std::string_view texto) {
    // Four characters is the length of "[::]", the shortest address there is.
    if (texto.size() < 4 || texto.front() != '[' || texto.back() != ']') return false;
    const auto dentro = texto.substr(1, texto.size() - 2);
    return std::ranges::count(dentro, ':') >= 2 &&
           std::ranges::all_of(dentro, [](char c) { return esHexadecimal(c) || c == ':'; });
}

bool esEtiquetaDeNombre(std::string_view etiqueta) {
    return !etiqueta.empty() && etiqueta.size() <= kLargoMaximoDeEtiqueta &&
           etiqueta.front() != '-' && etiqueta.back() != '-' &&
           std::ranges::all_of(etiqueta,
                               [](char c) { return esMinuscula(c) || esDigito(c) || c == '-'; });
}

// A name whose last label is a number would be read as an IPv4 address by a URL parser.
bool esNombre(std::string_view texto) {
    if (texto.empty() || texto.size() > kLargoMaximoDeNombre) return false;
    const auto etiquetas = partir(texto, '.');
    // A trailing dot leaves an empty last label, which is refused.
    return std::ranges::all_of(etiquetas, esEtiquetaDeNombre) && !soloDigitos(etiquetas.back());
}

bool esHost(std::string_view texto) {
    return esIpv4Canonica(texto) || esIpv6EntreCorchetes(texto) || esNombre(texto);
}

}  // namespace

std::string Invitacion::hostSinCorchetes() const {
    // Looks at the opening bracket alone, because leerInvitacion accepts one only with its closing
    // pair: "[::1]" gives "::1".
    if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

std::optional<Invitacion> leerInvitacion(std::string_view texto) {
    const auto codigo = recortar(texto);
    const auto partes = partir(codigo, '/');
    // Splitting at "/" is unambiguous because no accepted host, pin or key can contain one. An
    // extra slash, even at the end, makes a fifth part and is refused.
    if (partes.size() != 4 || partes[0] != kVersion) return std::nullopt;
    if (!esHost(partes[1]) || !esBase64Url(partes[2]) || !esBase64Url(partes[3])) {
        return std::nullopt;
    }
    // The code is stored trimmed, so the same invitation pasted with other surrounding spaces
    // compares equal.
    return Invitacion{std::string(partes[1]), std::string(partes[2]), std::string(partes[3]),
                      std::string(codigo)};
}

}  // namespace moltrex
