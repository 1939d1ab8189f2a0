/*
 * Reads and writes the invitation kept in the profile folder and settles which one the host starts
 * with. Whatever comes from the file or from the environment variable goes through leerInvitacion,
 * so a damaged file counts as none.
 */
#include "invitacion_guardada.h"

#include <cstdio>
#include <fstream>

#include "archivo_privado.h"

namespace moltrex {

namespace {

// An invitation is about a hundred characters; anything much longer is not one.
constexpr std::size_t kLargoMaximo = 4096;

std::string rutaDe(const std::string& carpeta) { return carpeta + "/" + kArchivoDeInvitacion; }

}  // namespace

std::optional<Invitacion> leerInvitacionGuardada(const std::string& carpeta) {
    std::ifstream archivo(rutaDe(carpeta), std::ios::binary);
    if (!archivo) return std::nullopt;
    // Asks for one byte more than the limit: a count of 4097 shows that the file is too long,
    // without reading the rest.
    std::string texto(kLargoMaximo + 1, '\0');
    archivo.read(texto.data(), static_cast<std::streamsize>(texto.size()));
    texto.resize(static_cast<std::size_t>(archivo.gcount()));
    if (texto.size() > kLargoMaximo) return std::nullopt;
    return leerInvitacion(texto);
}

Resultado<bool> guardarInvitacion(const std::string& carpeta, const Invitacion& invitacion) {
    // The final newline does no harm on the way back, as leerInvitacion drops surrounding
    // whitespace.
    return escribirArchivoPrivado(rutaDe(carpeta), invitacion.codigo + "\n");
}

std::optional<Invitacion> invitacionDeArranque(const std::string& carpeta,
                                               const LeerVariable& leer) {
    auto guardada = leerInvitacionGuardada(carpeta);
    const auto variable = leer("MOLTREX_INVITACION");
    if (!variable) return guardada;
    auto dada = leerInvitacion(*variable);
    if (!dada) {
        std::fprintf(stderr, "moltrex: MOLTREX_INVITACION no es una invitación; se ignora.\n");
        return guardada;
    }
    // Writes only when the code differs from the stored one. A failed write is reported, and the
    // given invitation still serves this run.
    if (!guardada || guardada->codigo != dada->codigo) {
        if (auto guardado = guardarInvitacion(carpeta, *dada); !guardado) {
            std::fprintf(stderr, "moltrex: no se pudo guardar la invitación: %s\n",
                         guardado.error().c_str());
        }
    }
    return dada;
}

}  // namespace moltrex
