#include "nucleo/azar.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <string_view>

namespace moltrex::servicio {

namespace {

constexpr std::string_view kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";
// The largest multiple of 36 that fits in a byte: bytes from here up would bias the result.
constexpr std::uint8_t kLimite = 252;

}  // namespace

void azarCriptografico(std::span<std::uint8_t> destino) {
    if (RAND_bytes(destino.data(), static_cast<int>(destino.size())) != 1) {
        throw std::runtime_error("RAND_bytes failed");
    }
}

std::string cadenaBase36(std::size_t largo, const FuenteDeAzar& azar) {
    std::string salida;
    salida.reserve(largo);
    std::array<std::uint8_t, 32> bytes{};
    while (salida.size() < largo) {
        azar(bytes);
        for (const auto b : bytes) {
            if (b >= kLimite) continue;
            salida.push_back(kBase36[b % kBase36.size()]);
            if (salida.size() == largo) break;
        }
    }
    return salida;
}

}  // namespace moltrex::servicio
