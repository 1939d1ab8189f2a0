#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "moltrex/resultado.h"

namespace moltrex {

// Decompresses a whole Brotli stream whose decoded size is known in advance.
Resultado<std::string> descomprimirBrotli(std::span<const std::uint8_t> comprimido,
                                          std::size_t tamano);

}  // namespace moltrex
