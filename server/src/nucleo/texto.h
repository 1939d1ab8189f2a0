// UTF-8 text as the service receives it: strict decoding, trimming, UTF-16 length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace moltrex::servicio {

// Code points of well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
std::optional<std::u32string> decodificarUtf8(std::string_view bytes);

std::string codificarUtf8(std::u32string_view puntos);

// The white space and line terminators that the web platform's String.prototype.trim removes.
bool esEspacio(char32_t punto);

std::u32string_view recortar(std::u32string_view texto);

// Length as the web platform counts it (code points past U+FFFF take two units).
std::size_t unidadesUtf16(std::u32string_view texto);

}  // namespace moltrex::servicio
