/*
 * Builds and checks identities that end in a truncated HMAC over their random part and a key's
 * digest. Nothing is stored: selladaPara cuts the random part out of the identity, computes the
 * seal again through sello, as identidadSellada did, and compares the two. entradaDeIdentidad
 * repeats that over a list of keys, while esIdentidadBienFormada looks at the form alone and needs
 * no secret.
 */
#include "nucleo/identidad.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "nucleo/base64url.h"
#include "nucleo/hmac.h"

namespace moltrex::servicio {

namespace {

constexpr std::string_view kPrefijo = "p-";
constexpr std::size_t kLargoAleatoria = 12;
constexpr std::size_t kBytesDeSello = 16;
// Has to follow kBytesDeSello: 128 bits at 6 per character take 22 characters. An identity is then
// 2 + 12 + 1 + 22 = 37 characters, with its second hyphen at index 14.
constexpr std::size_t kLargoSello = 22;  // 16 bytes in base64url without padding

std::string hex(const Resumen& resumen) {
    static constexpr char kCifras[] = "0123456789abcdef";
    std::string texto;
    for (const auto b : resumen) {
        texto += kCifras[b >> 4];
        texto += kCifras[b & 15];
    }
    return texto;
}

// Changing a byte of the signed text, even the case of the hex digits, would make identities
// already handed out fail selladaPara.
std::string sello(std::string_view aleatoria, const Resumen& resumen, std::string_view secreto) {
    std::string datos = "moltrex-identidad\n";
    datos += aleatoria;
    datos += '\n';
    datos += hex(resumen);
    return codificarBase64Url(hmacSha256(secreto, datos).substr(0, kBytesDeSello));
}

bool esBase36(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

bool esBase64Url(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
}

}  // namespace

std::string identidadSellada(std::string_view aleatoria, const Resumen& resumen,
                             std::string_view secreto) {
    return std::string(kPrefijo) + std::string(aleatoria) + "-" +
           sello(aleatoria, resumen, secreto);
}

bool esIdentidadBienFormada(std::string_view texto) {
    if (texto.size() != kPrefijo.size() + kLargoAleatoria + 1 + kLargoSello ||
        !texto.starts_with(kPrefijo) || texto[kPrefijo.size() + kLargoAleatoria] != '-') {
        return false;
    }
    const auto aleatoria = texto.substr(kPrefijo.size(), kLargoAleatoria);
    const auto firma = texto.substr(texto.size() - kLargoSello);
    return std::all_of(aleatoria.begin(), aleatoria.end(), esBase36) &&
           std::all_of(firma.begin(), firma.end(), esBase64Url);
}

bool selladaPara(std::string_view identidad, const Resumen& resumen, std::string_view secreto) {
    // The length is settled first because CRYPTO_memcmp below reads 22 bytes from both sides
    // whatever they hold.
    if (identidad.size() != kPrefijo.size() + kLargoAleatoria + 1 + kLargoSello ||
        !identidad.starts_with(kPrefijo) || identidad[kPrefijo.size() + kLargoAleatoria] != '-') {
        return false;
    }
    const auto aleatoria = identidad.substr(kPrefijo.size(), kLargoAleatoria);
    const auto dado = identidad.substr(identidad.size() - kLargoSello);
    const auto esperado = sello(aleatoria, resumen, secreto);
    return CRYPTO_memcmp(dado.data(), esperado.data(), kLargoSello) == 0;
}

const EntradaDeClave* entradaDeIdentidad(std::string_view identidad,
                                         const std::vector<EntradaDeClave>& entradas,
                                         std::string_view secreto) {
    const EntradaDeClave* encontrada = nullptr;
    // There is no early exit, so the position of a match does not shorten the loop; if two entries
    // share a digest, the later one is returned. The pointer leads into `entradas` and holds while
    // that vector is left unchanged.
    for (const auto& entrada : entradas) {
        if (selladaPara(identidad, entrada.resumen, secreto)) encontrada = &entrada;
    }
    return encontrada;
}

}  // namespace moltrex::servicio
