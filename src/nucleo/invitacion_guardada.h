#pragma once

#include <optional>
#include <string>

#include "carpetas.h"
#include "invitacion.h"
#include "moltrex/resultado.h"

namespace moltrex {

// The group's invitation lives in the profile folder beside the page's storage, in a file the
// host reads before it serves the page (it needs the address for the page's policy).
inline constexpr const char* kArchivoDeInvitacion = "invitacion";

// The stored invitation; nothing when there is none or what is there is not one.
std::optional<Invitacion> leerInvitacionGuardada(const std::string& carpeta);

// Stores it, readable by the user alone; gives true, or why it could not.
Resultado<bool> guardarInvitacion(const std::string& carpeta, const Invitacion& invitacion);

// The invitation the host starts with: MOLTREX_INVITACION when it holds a valid one (stored in
// the profile, so that the development stack reaches the app without pasting), else the stored
// one. A variable that holds no invitation is said on standard error and left aside.
std::optional<Invitacion> invitacionDeArranque(const std::string& carpeta,
                                               const LeerVariable& leer);

}  // namespace moltrex
