#include <windows.h>

#include "arranque.h"

namespace moltrex {

// Windows has no display variables: a window can be shown when the process runs on the
// interactive window station of a user's session, which a service or a scheduled task
// without a logged-on user does not.
std::optional<std::string> faltaDePantalla(const LeerVariable& leer) {
    const std::string plataforma = leer("QT_QPA_PLATFORM").value_or("");
    if (plataforma.rfind("offscreen", 0) == 0 || plataforma.rfind("minimal", 0) == 0) {
        return std::nullopt;
    }
    USEROBJECTFLAGS banderas{};
    HWINSTA estacion = GetProcessWindowStation();
    if (estacion != nullptr &&
        GetUserObjectInformationW(estacion, UOI_FLAGS, &banderas, sizeof banderas, nullptr) != 0 &&
        (banderas.dwFlags & WSF_VISIBLE) != 0) {
        return std::nullopt;
    }
    return "no hay pantalla en la que mostrar la ventana (el proceso no corre en el escritorio "
           "de una sesión de usuario)";
}

}  // namespace moltrex
