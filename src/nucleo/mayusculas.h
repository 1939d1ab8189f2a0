#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace moltrex {

// Letter case of ASCII text, as host names, schemes, header names and tags are compared.

inline bool igualesSinMayusculas(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

inline std::string enMinusculas(std::string texto) {
    std::ranges::transform(texto, texto.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return texto;
}

}  // namespace moltrex
