#pragma once

#include <string_view>

namespace moltrex {

// Whether two secrets are equal, in a time that depends only on their lengths: a secret is not
// given away byte by byte to whoever times the answers.
bool igualesEnTiempoConstante(std::string_view a, std::string_view b);

}  // namespace moltrex
