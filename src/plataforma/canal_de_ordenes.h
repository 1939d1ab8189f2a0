#pragma once

#include <string>

#include "carpetas.h"
#include "moltrex/resultado.h"
#include "ordenes_del_escritorio.h"

namespace moltrex {

// The local channel that carries `moltrex --silenciar`, `--hablar` and `--callar` to the running
// app: a socket in a folder of the user's own (mode 0700) in the session's runtime folder.

// The socket's path. With `crear` the folder is made when missing; a folder that is not the
// user's own or that others may enter is refused, and so is a missing runtime folder.
Resultado<std::string> rutaDelCanal(const LeerVariable& leer, bool crear);

// Whether the peer of a connected socket runs as this user.
bool esDelMismoUsuario(int descriptor);

// Sends one command to the running app; fails, in Spanish, when none listens.
Resultado<bool> enviarOrden(const LeerVariable& leer, OrdenDelEscritorio orden);

}  // namespace moltrex
