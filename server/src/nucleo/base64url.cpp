/*
 * Converts between bytes and unpadded base64url text. Both directions regroup bits: three bytes
 * make 24 bits, written as four 6-bit indexes into one shared alphabet. The decoder accepts only
 * what the encoder can produce, so decoding and encoding again gives back the same text.
 */
#include "nucleo/base64url.h"

#include <cstdint>

namespace moltrex::servicio {

namespace {

constexpr std::string_view kAlfabeto =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valorDe(char c) {
    const auto pos = kAlfabeto.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::string codificarBase64Url(std::string_view bytes) {
    std::string salida;
    // This is 4/3 of the size rounded up, the exact length without padding: 1 byte gives 2
    // characters, 2 give 3 and 3 give 4.
    salida.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        salida.push_back(kAlfabeto[(n >> 18) & 63]);
        salida.push_back(kAlfabeto[(n >> 12) & 63]);
        salida.push_back(kAlfabeto[(n >> 6) & 63]);
        salida.push_back(kAlfabeto[n & 63]);
    }
    const std::size_t resto = bytes.size() - i;
    if (resto > 0) {
        // The missing bytes count as zero bits, and only the characters that carry data are
        // written: "A" (65) gives indexes 16 and 16, "QQ".
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (resto == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        salida.push_back(kAlfabeto[(n >> 18) & 63]);
        salida.push_back(kAlfabeto[(n >> 12) & 63]);
        if (resto == 2) salida.push_back(kAlfabeto[(n >> 6) & 63]);
    }
    return salida;
}

std::optional<std::string> decodificarBase64Url(std::string_view texto) {
    // A single character left over holds 6 bits, too few for a byte.
    if (texto.size() % 4 == 1) return std::nullopt;
    std::string salida;
    salida.reserve(texto.size() * 3 / 4);
    std::uint32_t acumulado = 0;
    int bits = 0;
    for (const char c : texto) {
        const int v = valorDe(c);
        if (v < 0) return std::nullopt;
        // Old bits fall off the top of the 32-bit value harmlessly, since fewer than 8 are pending
        // before each step.
        acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            salida.push_back(static_cast<char>((acumulado >> bits) & 0xFF));
        }
    }
    // The leftover bits of the last character must be zero in a canonical encoding.
    if ((acumulado & ((1u << bits) - 1)) != 0) return std::nullopt;
    return salida;
}

}  // namespace moltrex::servicio
