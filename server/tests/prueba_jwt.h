// Reading back the tokens the service signs, for the tests.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/base64url.h"
#include "nucleo/hmac.h"

namespace moltrex::servicio::prueba {

struct PartesDeJwt {
    nlohmann::json cabecera;
    nlohmann::json reclamos;
};

// Splits at the first two dots and decodes the two parts before them; the signature is not checked
// here. Missing dots or bad base64url give nullopt, but text that isn't JSON makes json::parse
// throw.
inline std::optional<PartesDeJwt> partesDeJwt(std::string_view jwt) {
    const auto punto1 = jwt.find('.');
    const auto punto2 = jwt.find('.', punto1 + 1);
    if (punto1 == std::string_view::npos || punto2 == std::string_view::npos) return std::nullopt;
    const auto cabecera = decodificarBase64Url(jwt.substr(0, punto1));
    const auto reclamos = decodificarBase64Url(jwt.substr(punto1 + 1, punto2 - punto1 - 1));
    if (!cabecera || !reclamos) return std::nullopt;
    return PartesDeJwt{nlohmann::json::parse(*cabecera), nlohmann::json::parse(*reclamos)};
}

// Signs again everything before the last dot, still encoded, and compares in base64url, so the
// signature itself needs no decoding.
inline bool firmaValida(std::string_view jwt, std::string_view secreto) {
    const auto punto2 = jwt.rfind('.');
    return codificarBase64Url(hmacSha256(secreto, jwt.substr(0, punto2))) == jwt.substr(punto2 + 1);
}

}  // namespace moltrex::servicio::prueba
