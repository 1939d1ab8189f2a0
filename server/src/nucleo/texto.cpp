/*
 * Converts between UTF-8 and code points and offers the trimming and measuring done in between.
 * Decoding is all or nothing: one bad sequence rejects the whole text, and no replacement
 * character is put in. Encoding checks nothing and relies on getting valid code points, such as
 * those the decoder gives.
 */
#include "nucleo/texto.h"

namespace moltrex::servicio {

namespace {

// Continuation bytes have 10 as their top two bits.
bool esContinuacion(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<std::u32string> decodificarUtf8(std::string_view bytes) {
    std::u32string puntos;
    // Each code point takes at least one byte, so this is enough room for all of them.
    puntos.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto primero = static_cast<unsigned char>(bytes[i]);
        std::size_t largo = 0;
        char32_t punto = 0;
        // The smallest code point that needs a sequence of this length. C0 80 would decode to 0,
        // below 0x80, and is refused as overlong.
        char32_t minimo = 0;
        if (primero < 0x80) {
            largo = 1;
            punto = primero;
        } else if ((primero & 0xE0) == 0xC0) {
            largo = 2;
            punto = primero & 0x1Fu;
            minimo = 0x80;
        } else if ((primero & 0xF0) == 0xE0) {
            largo = 3;
            punto = primero & 0x0Fu;
            minimo = 0x800;
        } else if ((primero & 0xF8) == 0xF0) {
            largo = 4;
            punto = primero & 0x07u;
            minimo = 0x10000;
        } else {
            // A continuation byte in first place, or a byte from F8 up, can't start a sequence.
            return std::nullopt;
        }
        // Keeps the loop below from reading past the end when the text stops in mid-sequence; `i`
        // is below the size, so the subtraction can't wrap.
        if (bytes.size() - i < largo) return std::nullopt;
        for (std::size_t k = 1; k < largo; ++k) {
            const auto siguiente = static_cast<unsigned char>(bytes[i + k]);
            if (!esContinuacion(siguiente)) return std::nullopt;
            // Each continuation byte adds six bits: C3 B1 gives 0x03, then 0x03 << 6 | 0x31 =
            // 0xF1, which is ñ.
            punto = (punto << 6) | (siguiente & 0x3Fu);
        }
        if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) {
            return std::nullopt;
        }
        puntos.push_back(punto);
        i += largo;
    }
    return puntos;
}

// Chooses the length by the same bounds the decoder uses as minimums. 0xF1 falls in the two-byte
// range: 0xC0 | 3 = C3, then 0x80 | 0x31 = B1.
std::string codificarUtf8(std::u32string_view puntos) {
    std::string bytes;
    bytes.reserve(puntos.size());
    for (const char32_t p : puntos) {
        if (p < 0x80) {
            bytes.push_back(static_cast<char>(p));
        } else if (p < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (p >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (p & 0x3F)));
        } else if (p < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (p >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (p & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (p >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (p & 0x3F)));
        }
    }
    return bytes;
}

bool esEspacio(char32_t p) {
    switch (p) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return p >= 0x2000 && p <= 0x200A;
    }
}

// The result is a view into the caller's text, so that text must outlive it; text of white space
// alone gives an empty view.
std::u32string_view recortar(std::u32string_view texto) {
    while (!texto.empty() && esEspacio(texto.front())) texto.remove_prefix(1);
    while (!texto.empty() && esEspacio(texto.back())) texto.remove_suffix(1);
    return texto;
}

// "a" followed by U+1F600 counts 1 + 2 = 3.
std::size_t unidadesUtf16(std::u32string_view texto) {
    std::size_t unidades = 0;
    for (const char32_t p : texto) unidades += p > 0xFFFF ? 2 : 1;
    return unidades;
}

}  // namespace moltrex::servicio
