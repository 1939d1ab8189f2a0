#pragma once

#include <functional>
#include <optional>
#include <string>

namespace moltrex {

inline constexpr const char* kIdentificador = "com.dorvel.moltrex";

using LeerVariable = std::function<std::optional<std::string>(const char* nombre)>;

// The folder of the persistent web profile: the identifier inside the user's data folder
// ($XDG_DATA_HOME when it is an absolute path, else ~/.local/share). Nothing when neither
// that variable nor HOME gives a place.
std::optional<std::string> carpetaDelPerfil(const LeerVariable& leer);

}  // namespace moltrex
