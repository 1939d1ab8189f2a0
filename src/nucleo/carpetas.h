#pragma once

#include <functional>
#include <optional>
#include <string>

namespace moltrex {

inline constexpr const char* kIdentificador = "com.dorvel.moltrex";

using LeerVariable = std::function<std::optional<std::string>(const char* nombre)>;

// The folder of the persistent web profile: the identifier inside the user's data folder.
// On Linux that is $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; nothing
// when neither that variable nor HOME gives a place. On Windows it is the user's local
// application-data folder (%LOCALAPPDATA% when the system cannot tell). One form per platform
// (plataforma/carpetas_*.cpp).
std::optional<std::string> carpetaDelPerfil(const LeerVariable& leer);

}  // namespace moltrex
