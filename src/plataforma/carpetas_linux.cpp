/*
 * Picks the profile folder from the environment: an absolute XDG_DATA_HOME first, then HOME, and
 * nothing when neither is usable.
 */
#include "carpetas.h"

namespace moltrex {

std::optional<std::string> carpetaDelPerfil(const LeerVariable& leer) {
    if (auto datos = leer("XDG_DATA_HOME"); datos && !datos->empty() && datos->front() == '/') {
        return *datos + "/" + kIdentificador;
    }
    if (auto casa = leer("HOME"); casa && !casa->empty()) {
        return *casa + "/.local/share/" + kIdentificador;
    }
    return std::nullopt;
}

}  // namespace moltrex
