/*
 * Wraps ICU's character categories and normalisers behind standard strings. Text goes in as code
 * points, is held by ICU as UTF-16 while it is normalised, and comes back as code points; enNfc
 * yields text to keep, claveDeNombre a key for comparing. An ICU failure is thrown as
 * std::runtime_error.
 */
#include "nucleo/nombres.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include "nucleo/texto.h"

namespace moltrex::servicio {

namespace {

icu::UnicodeString comoIcu(std::u32string_view texto) {
    return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(texto.data()),
                                         static_cast<int32_t>(texto.size()));
}

std::u32string deIcu(const icu::UnicodeString& texto) {
    UErrorCode error = U_ZERO_ERROR;
    // Sized in code points, not UTF-16 units: "a" plus an emoji outside the basic plane is 3 units
    // but 2 points. Leaving no room for a terminator gives an ICU warning, which U_FAILURE does
    // not count as an error.
    std::u32string puntos(static_cast<std::size_t>(texto.countChar32()), U'\0');
    texto.toUTF32(reinterpret_cast<UChar32*>(puntos.data()), static_cast<int32_t>(puntos.size()),
                  error);
    if (U_FAILURE(error)) throw std::runtime_error("ICU: UTF-32");
    return puntos;
}

std::u32string normalizar(const icu::Normalizer2* (*instancia)(UErrorCode&),
                          std::u32string_view texto) {
    UErrorCode error = U_ZERO_ERROR;
    const auto* normalizador = instancia(error);
    if (U_FAILURE(error)) throw std::runtime_error("ICU: normalizador");
    const auto normal = normalizador->normalize(comoIcu(texto), error);
    if (U_FAILURE(error)) throw std::runtime_error("ICU: normalización");
    return deIcu(normal);
}

}  // namespace

bool esCaracterVedado(char32_t punto) {
    switch (u_charType(static_cast<UChar32>(punto))) {
        case U_CONTROL_CHAR:
        // Includes the zero-width joiner, so an emoji built by joining several is refused.
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return true;
        default:
            return false;
    }
}

std::u32string enNfc(std::u32string_view texto) {
    return normalizar(&icu::Normalizer2::getNFCInstance, texto);
}

std::u32string claveDeNombre(std::string_view utf8) {
    // Malformed input ends as an empty key, so two malformed names would compare equal.
    const auto puntos = decodificarUtf8(utf8).value_or(std::u32string{});
    return normalizar(&icu::Normalizer2::getNFKCCasefoldInstance, puntos);
}

}  // namespace moltrex::servicio
