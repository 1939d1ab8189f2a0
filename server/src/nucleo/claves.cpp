/*
 * Turns the text of the keys file into labelled digests and looks up a presented key by its
 * digest. leerArchivoDeClaves goes line by line and stops at the first bad one, so the caller gets
 * the whole list or an error. buscarClave hashes the presented key with resumenSha256 and yields a
 * label only for an entry in force; it relies on the parser having refused repeated digests.
 */
#include "nucleo/claves.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace moltrex::servicio {

namespace {

bool esBlanco(char c) { return c == ' ' || c == '\t'; }

std::string_view sinBlancos(std::string_view texto) {
    while (!texto.empty() && esBlanco(texto.front())) texto.remove_prefix(1);
    while (!texto.empty() && esBlanco(texto.back())) texto.remove_suffix(1);
    return texto;
}

bool esEtiqueta(std::string_view texto) {
    return !texto.empty() && texto.size() <= kMaximoEtiqueta &&
           std::all_of(texto.begin(), texto.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

int valorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case included: the digest is written as sha256sum writes it
}

// The length is checked first, so the loop can index both digits of each byte: 64 characters give
// 32 bytes. The high digit comes first: "a7" becomes 10 * 16 + 7 = 167.
std::optional<Resumen> leerHex(std::string_view texto) {
    Resumen resumen{};
    if (texto.size() != resumen.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < resumen.size(); ++i) {
        const int alto = valorHex(texto[2 * i]);
        const int bajo = valorHex(texto[2 * i + 1]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        resumen[i] = static_cast<std::uint8_t>(alto * 16 + bajo);
    }
    return resumen;
}

Fallo enLinea(std::size_t linea, std::string_view que) {
    return Fallo{0,
                 "Línea " + std::to_string(linea) + " del archivo de claves: " + std::string(que)};
}

}  // namespace

Resultado<std::vector<EntradaDeClave>> leerArchivoDeClaves(std::string_view texto) {
    if (texto.size() > kMaximoArchivoDeClaves) {
        return Fallo{0, "El archivo de claves es demasiado grande (más de 1 MiB)."};
    }
    std::vector<EntradaDeClave> entradas;
    std::set<std::string, std::less<>> etiquetas;
    std::set<Resumen> resumenes;
    std::size_t numero = 0;
    while (!texto.empty()) {
        ++numero;
        const auto salto = texto.find('\n');
        auto linea = texto.substr(0, salto);
        // A last line without a line feed leaves salto as npos: the whole rest was taken as the
        // line, and emptying the text ends the loop. npos + 1 would wrap to 0, remove nothing and
        // loop for ever.
        texto.remove_prefix(salto == std::string_view::npos ? texto.size() : salto + 1);
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        linea = sinBlancos(linea);
        if (linea.empty() || linea.front() == '#') continue;

        const bool revocada = linea.front() == '!';
        if (revocada) linea.remove_prefix(1);
        // For "ana  3f..." hueco is 3: the label is "ana" and the digest is the trimmed rest.
        // Without a blank, hueco is the line's length, hex is empty and leerHex refuses it. A
        // blank right after the '!' gives an empty label, which esEtiqueta refuses.
        const auto hueco = std::find_if(linea.begin(), linea.end(), esBlanco) - linea.begin();
        const auto etiqueta = linea.substr(0, static_cast<std::size_t>(hueco));
        const auto hex = sinBlancos(linea.substr(static_cast<std::size_t>(hueco)));
        if (!esEtiqueta(etiqueta)) {
            return enLinea(numero,
                           "la etiqueta tiene que tener de 1 a 64 caracteres de A-Z, a-z, 0-9, "
                           "'.', '_' o '-'.");
        }
        const auto resumen = leerHex(hex);
        if (!resumen) {
            return enLinea(numero,
                           "tras la etiqueta va el SHA-256 de la clave en 64 cifras hexadecimales "
                           "en minúscula.");
        }
        // Only labels in force enter the set, since the short circuit skips insert for a revoked
        // entry. "!ana" and "ana" can thus both appear, in either order, if their digests differ.
        if (!revocada && !etiquetas.insert(std::string(etiqueta)).second) {
            return enLinea(numero, "la etiqueta " + std::string(etiqueta) + " ya estaba.");
        }
        // Two labels for one key: revoking one of them would leave the key working. A revoked
        // key listed again as in force is the same mistake.
        if (!resumenes.insert(*resumen).second) {
            return enLinea(numero, "esa clave ya estaba con otra etiqueta.");
        }
        entradas.push_back(EntradaDeClave{std::string(etiqueta), *resumen, revocada});
    }
    return entradas;
}

Resumen resumenSha256(std::string_view datos) {
    Resumen resumen{};
    unsigned int largo = 0;
    if (EVP_Digest(datos.data(), datos.size(), resumen.data(), &largo, EVP_sha256(), nullptr) !=
            1 ||
        largo != resumen.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return resumen;
}

std::optional<std::string> buscarClave(const std::vector<EntradaDeClave>& entradas,
                                       std::string_view clave) {
    const auto presentada = resumenSha256(clave);
    const EntradaDeClave* encontrada = nullptr;
    for (const auto& entrada : entradas) {
        // No early exit: the time taken depends on the number of entries only. Digests are
        // unique, so at most one matches.
        const bool igual =
            CRYPTO_memcmp(entrada.resumen.data(), presentada.data(), presentada.size()) == 0;
        // A match with a revoked entry leaves encontrada null, so the caller cannot tell a revoked
        // key from an unknown one by the result.
        encontrada = igual && !entrada.revocada ? &entrada : encontrada;
    }
    if (encontrada == nullptr) return std::nullopt;
    return encontrada->etiqueta;
}

std::size_t clavesVigentes(const std::vector<EntradaDeClave>& entradas) {
    return static_cast<std::size_t>(std::count_if(
        entradas.begin(), entradas.end(), [](const EntradaDeClave& e) { return !e.revocada; }));
}

}  // namespace moltrex::servicio
