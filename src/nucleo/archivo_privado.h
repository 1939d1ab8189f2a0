#pragma once

#include <string>
#include <string_view>

#include "moltrex/resultado.h"

namespace moltrex {

// Replaces the file at `ruta` with `contenido` as one step (a reader sees the old file or the new
// one, never half of either), readable and writable by the user alone. Gives true, or why not.
// One form per platform (plataforma/archivo_privado_*.cpp).
Resultado<bool> escribirArchivoPrivado(const std::string& ruta, std::string_view contenido);

}  // namespace moltrex
