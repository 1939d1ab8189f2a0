/*
 * Decides whether a request to join LiveKit may go through, by finding which group key its token's
 * identity was sealed for. The token is picked out of the header or the query, its signature is
 * verified, and the identity in it is looked up among the keys. Each step returns nothing on
 * failure, and admitirEnLiveKit turns that into a refusal. The token checked must be the one
 * LiveKit will read, so a request that could be read in two ways is refused.
 */
#include "nucleo/admision.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "nucleo/base64url.h"
#include "nucleo/consulta.h"
#include "nucleo/hmac.h"
#include "nucleo/identidad.h"

namespace moltrex::servicio {

namespace {

constexpr std::string_view kParametro = "access_token";
// Far above any token LiveKit makes for a participant.
constexpr std::size_t kMaximoToken = 8192;

bool esCaracterDeJwt(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The length is tested first, so an oversized text is not scanned. The dot is allowed because it
// separates a JWT's parts.
bool pareceJwt(std::string_view texto) {
    return !texto.empty() && texto.size() <= kMaximoToken &&
           std::all_of(texto.begin(), texto.end(), esCaracterDeJwt);
}

}  // namespace

// Once an Authorization header is present it alone decides: a bad one refuses the request and
// never falls back to the query.
std::optional<std::string> tokenDeUnion(std::string_view uri,
                                        const std::vector<std::string>& autorizaciones) {
    // LiveKit takes the header whenever there is one, and then only "Bearer " exactly.
    if (!autorizaciones.empty()) {
        constexpr std::string_view kEsquema = "Bearer ";
        if (autorizaciones.size() != 1) return std::nullopt;
        const std::string_view valor = autorizaciones.front();
        // Case matters here, unlike in claveDeAutorizacion: "bearer x" is refused. With two
        // spaces, the second stays in the token and pareceJwt rejects it.
        if (!valor.starts_with(kEsquema)) return std::nullopt;
        const auto token = valor.substr(kEsquema.size());
        if (!pareceJwt(token)) return std::nullopt;
        return std::string(token);
    }
    const auto interrogacion = uri.find('?');
    if (interrogacion == std::string_view::npos) return std::nullopt;
    const auto consulta = uri.substr(interrogacion + 1);
    // Go's query parser drops a piece with a ';' in it; this one would not.
    if (consulta.find(';') != std::string_view::npos) return std::nullopt;
    // An empty `access_token=` still counts as the first one, so another after it is refused;
    // alone, it fails pareceJwt.
    std::optional<std::string> token;
    for (auto& [nombre, valor] : analizarConsulta(consulta)) {
        if (nombre != kParametro) continue;
        if (token) return std::nullopt;  // which one LiveKit takes is its parser's business
        token = std::move(valor);
    }
    if (!token || !pareceJwt(*token)) return std::nullopt;
    return token;
}

std::optional<std::string> identidadDeToken(std::string_view jwt,
                                            const Credenciales& credenciales) {
    const auto punto1 = jwt.find('.');
    if (punto1 == std::string_view::npos) return std::nullopt;
    const auto punto2 = jwt.find('.', punto1 + 1);
    // Exactly two dots are required, which makes three parts.
    if (punto2 == std::string_view::npos || jwt.find('.', punto2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    // The signature covers the encoded header and payload with the dot between them, so it is
    // computed over the text as received, before any decoding.
    const auto firmado = jwt.substr(0, punto2);
    const auto firma = decodificarBase64Url(jwt.substr(punto2 + 1));
    const auto esperada = hmacSha256(credenciales.secreto, firmado);
    // The sizes must match before CRYPTO_memcmp reads both buffers. Nothing from the token is
    // parsed as JSON until its signature has matched.
    if (!firma || firma->size() != esperada.size() ||
        CRYPTO_memcmp(firma->data(), esperada.data(), esperada.size()) != 0) {
        return std::nullopt;
    }
    const auto cabecera = decodificarBase64Url(jwt.substr(0, punto1));
    const auto reclamos = decodificarBase64Url(jwt.substr(punto1 + 1, punto2 - punto1 - 1));
    if (!cabecera || !reclamos) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is not an object and is refused
    // below.
    const auto jsonCabecera = nlohmann::json::parse(*cabecera, nullptr, false);
    const auto json = nlohmann::json::parse(*reclamos, nullptr, false);
    if (!jsonCabecera.is_object() || !json.is_object()) return std::nullopt;
    const auto alg = jsonCabecera.find("alg");
    if (alg == jsonCabecera.end() || *alg != "HS256") return std::nullopt;
    const auto iss = json.find("iss");
    const auto sub = json.find("sub");
    // The issuer must be our own API key. `sub` must be a string, or the get below would throw.
    if (iss == json.end() || *iss != credenciales.clave || sub == json.end() || !sub->is_string()) {
        return std::nullopt;
    }
    return sub->get<std::string>();
}

bool admitirEnLiveKit(std::string_view uri, const std::vector<std::string>& autorizaciones,
                      const std::vector<EntradaDeClave>& claves, const Credenciales& credenciales) {
    const auto token = tokenDeUnion(uri, autorizaciones);
    if (!token) return false;
    const auto identidad = identidadDeToken(*token, credenciales);
    if (!identidad) return false;
    // An identity that matches no entry gives null and is refused, as is one whose key is revoked.
    // The caller passes the keys on each call, so a revocation applies from the next join.
    const auto* entrada = entradaDeIdentidad(*identidad, claves, credenciales.secreto);
    return entrada != nullptr && !entrada->revocada;
}

}  // namespace moltrex::servicio
