// The group's keys: a file of labelled SHA-256 digests, and the check of a presented key against
// every one of them.
//
// File format: one entry per line, `<etiqueta> <sha256-hex>`, where the digest is the lower-case
// hex SHA-256 of the key's ASCII text and the label is [A-Za-z0-9._-]{1,64}, unique among the
// keys in force. A line `!<etiqueta> <sha256-hex>` is a revoked key: it lets nobody in, and the
// people who joined with it are put out of their calls (a label may come back with a new key; a
// digest appears once in the whole file). Blank lines and lines starting with `#` are ignored;
// spaces and tabs around a line and between its two fields do not count; lines end in LF or CRLF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/resultado.h"

namespace moltrex::servicio {

using Resumen = std::array<std::uint8_t, 32>;  // SHA-256

struct EntradaDeClave {
    std::string etiqueta;
    Resumen resumen{};
    bool revocada = false;

    bool operator==(const EntradaDeClave&) const = default;
};

inline constexpr std::size_t kMaximoEtiqueta = 64;
// Far above any group's needs; keeps a wrong path (a log, a disk image) from being read whole.
inline constexpr std::size_t kMaximoArchivoDeClaves = 1024 * 1024;

// The entries in file order. A malformed file fails as a whole (nothing of it is taken), with a
// Spanish sentence that names the line; no entry at all is a valid file (nobody gets in).
Resultado<std::vector<EntradaDeClave>> leerArchivoDeClaves(std::string_view texto);

Resumen resumenSha256(std::string_view datos);

// The label of the key in force whose digest is the key's (never a revoked one). Every entry is
// compared, in constant time each, whether or not one matched earlier.
std::optional<std::string> buscarClave(const std::vector<EntradaDeClave>& entradas,
                                       std::string_view clave);

std::size_t clavesVigentes(const std::vector<EntradaDeClave>& entradas);

}  // namespace moltrex::servicio
