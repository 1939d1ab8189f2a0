// Random identifiers from a cryptographic source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace moltrex::servicio {

// Fills the span with random bytes. Injected so that tests can be deterministic.
using FuenteDeAzar = std::function<void(std::span<std::uint8_t>)>;

// OpenSSL's RAND_bytes; throws if the generator cannot deliver.
void azarCriptografico(std::span<std::uint8_t> destino);

// `largo` characters of [0-9a-z], each uniformly distributed (rejection sampling).
std::string cadenaBase36(std::size_t largo, const FuenteDeAzar& azar);

}  // namespace moltrex::servicio
