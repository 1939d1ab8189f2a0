#include <windows.h>

#include <fstream>

#include "archivo_privado.h"

namespace moltrex {

// The profile lives in the user's local application data, which only that user (and the system)
// can open; the file inherits that folder's access list.
Resultado<bool> escribirArchivoPrivado(const std::string& ruta, std::string_view contenido) {
    const std::string temporal = ruta + ".nuevo";
    {
        std::ofstream archivo(temporal, std::ios::binary | std::ios::trunc);
        archivo.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
        archivo.flush();
        if (!archivo) {
            DeleteFileA(temporal.c_str());
            return Resultado<bool>::fallo("no se pudo escribir " + temporal);
        }
    }
    if (!MoveFileExA(temporal.c_str(), ruta.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporal.c_str());
        return Resultado<bool>::fallo("no se pudo reemplazar " + ruta);
    }
    return Resultado<bool>::exito(true);
}

}  // namespace moltrex
