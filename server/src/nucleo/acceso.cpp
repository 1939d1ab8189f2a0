/*
 * Decides whether a request brings a key in force, and which address a failed attempt is charged
 * to. Addresses are first put in one canonical spelling, so that the peer can be compared with the
 * list of fronts, and then IPv6 ones are widened to their /64. The resulting text is what
 * Portero::admitir hands to the failure limiter, which is the only state changed here. The key is
 * looked up before the limiter is asked, and a key that is found never touches it.
 */
#include "nucleo/acceso.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

constexpr std::string_view kTexto = "text/plain; charset=utf-8";
// A key is 43 characters; anything much longer is not one.
constexpr std::size_t kMaximoClave = 256;

bool esBlanco(char c) { return c == ' ' || c == '\t'; }

// Written as ranges because isalnum depends on the locale and is undefined for negative char
// values.
bool esBase64Url(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The sizes must be compared first: std::equal reads as many characters of b as a has. Only ASCII
// letters are folded.
bool igualesSinMayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto minuscula = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return minuscula(x) == minuscula(y);
           });
}

// no-store keeps a cache from repeating a refusal to someone who later brings a good key.
Respuesta rechazo(int estado, std::string cuerpo) {
    return Respuesta{
        estado, std::string(kTexto), std::move(cuerpo), {{"Cache-Control", "no-store"}}};
}

}  // namespace

// The result is a view into `valor`, so the header's text must outlive it. " bearer  abc " gives
// "abc"; "Bearer a b" gives nothing, as the inner space is not base64url.
std::optional<std::string_view> claveDeAutorizacion(std::string_view valor) {
    while (!valor.empty() && esBlanco(valor.front())) valor.remove_prefix(1);
    while (!valor.empty() && esBlanco(valor.back())) valor.remove_suffix(1);
    constexpr std::string_view kEsquema = "Bearer";
    // The size test also guarantees that the character after the scheme exists before it is read.
    // "Bearer " has been trimmed to "Bearer" by now and stops here.
    if (valor.size() <= kEsquema.size() ||
        !igualesSinMayusculas(valor.substr(0, kEsquema.size()), kEsquema) ||
        valor[kEsquema.size()] != ' ') {
        return std::nullopt;
    }
    valor.remove_prefix(kEsquema.size());
    while (!valor.empty() && valor.front() == ' ') valor.remove_prefix(1);
    if (valor.empty() || valor.size() > kMaximoClave ||
        !std::all_of(valor.begin(), valor.end(), esBase64Url)) {
        return std::nullopt;
    }
    return valor;
}

std::optional<std::string> direccionCanonica(std::string_view texto) {
    if (texto.empty() || texto.size() >= INET6_ADDRSTRLEN ||
        texto.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string terminado(texto);
    std::array<char, INET6_ADDRSTRLEN> salida{};
    in_addr v4{};
    if (inet_pton(AF_INET, terminado.c_str(), &v4) == 1) {
        inet_ntop(AF_INET, &v4, salida.data(), salida.size());
        return std::string(salida.data());
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, terminado.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        inet_ntop(AF_INET, &v4, salida.data(), salida.size());
    } else {
        inet_ntop(AF_INET6, &v6, salida.data(), salida.size());
    }
    return std::string(salida.data());
}

std::optional<std::string> secretoDelFrente(std::string_view archivo) {
    while (!archivo.empty() && (archivo.back() == '\n' || archivo.back() == '\r')) {
        archivo.remove_suffix(1);
    }
    const std::string prefijo = "proxy_set_header " + std::string(kCabeceraDelFrente) + " ";
    if (!archivo.starts_with(prefijo) || !archivo.ends_with(";")) return std::nullopt;
    // Cannot underflow: the prefix ends in a space and the text in ';', so the two never overlap.
    // The final 1 is that ';'.
    const auto secreto = archivo.substr(prefijo.size(), archivo.size() - prefijo.size() - 1);
    if (secreto.size() < 43 || secreto.size() > kMaximoClave ||
        !std::all_of(secreto.begin(), secreto.end(), esBase64Url)) {
        return std::nullopt;
    }
    return std::string(secreto);
}

std::string redDeCliente(const std::string& canonica) {
    in6_addr v6{};
    // IPv4 addresses, and a peer name that is no address at all, come back unchanged.
    if (inet_pton(AF_INET6, canonica.c_str(), &v6) != 1) return canonica;
    // Clears the lower 64 bits: 2001:db8:1:2:3:4:5:6 gives "2001:db8:1:2::/64".
    std::memset(&v6.s6_addr[8], 0, 8);
    std::array<char, INET6_ADDRSTRLEN> salida{};
    inet_ntop(AF_INET6, &v6, salida.data(), salida.size());
    return std::string(salida.data()) + "/64";
}

std::string direccionDelCliente(std::string_view par, const std::vector<std::string>& xRealIp,
                                const std::vector<std::string>& frentes,
                                const std::vector<std::string>& secretosDados,
                                const std::optional<std::string>& secreto) {
    auto delPar = direccionCanonica(par).value_or(std::string(par));
    // CRYPTO_memcmp reads the same length from both sides, so the sizes must match first. A
    // repeated secret header counts as none.
    const bool delFrente =
        secreto && secretosDados.size() == 1 && secretosDados.front().size() == secreto->size() &&
        CRYPTO_memcmp(secretosDados.front().data(), secreto->data(), secreto->size()) == 0;
    if (!delFrente || xRealIp.size() != 1 ||
        std::find(frentes.begin(), frentes.end(), delPar) == frentes.end()) {
        return redDeCliente(delPar);
    }
    std::string_view valor = xRealIp.front();
    while (!valor.empty() && esBlanco(valor.front())) valor.remove_prefix(1);
    while (!valor.empty() && esBlanco(valor.back())) valor.remove_suffix(1);
    // An X-Real-IP that is not an address falls back to the peer, so the failure is still charged
    // to someone.
    return redDeCliente(direccionCanonica(valor).value_or(std::move(delPar)));
}

// `limite` is kept by reference and must outlive this object. `claves` is called anew for each
// request with a well-formed key, so a changed set applies without a restart.
Portero::Portero(std::function<Claves()> claves, LimiteDeFallos& limite)
    : claves_(std::move(claves)), limite_(limite) {}

Admision Portero::admitir(const std::vector<std::string>& autorizaciones,
                          const std::string& direccion) {
    // Two Authorization headers are not one key.
    const auto clave =
        autorizaciones.size() == 1 ? claveDeAutorizacion(autorizaciones.front()) : std::nullopt;
    if (clave && buscarClave(*claves_(), *clave))
        return Admision{std::nullopt, resumenSha256(*clave)};
    // An address already over the limit gets 429 before anotarFallo is reached, so retrying while
    // blocked is not noted as another failure.
    if (const auto espera = limite_.espera(direccion)) {
        auto respuesta = rechazo(429, mensajes::demasiadosIntentos(espera->count()));
        respuesta.cabeceras.emplace_back("Retry-After", std::to_string(espera->count()));
        return Admision{std::move(respuesta), {}};
    }
    // A missing or malformed header is noted as a failure just like a wrong key.
    limite_.anotarFallo(direccion);
    auto respuesta = rechazo(401, std::string(mensajes::kInvitacionNoVale));
    respuesta.cabeceras.emplace_back("WWW-Authenticate", "Bearer");
    return Admision{std::move(respuesta), {}};
}

}  // namespace moltrex::servicio
