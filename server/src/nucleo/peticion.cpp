/*
 * Turns the raw query of a token request into a checked PeticionDeToken, or into the first Fallo
 * met. The name is decoded, trimmed, measured, searched for forbidden characters and normalised,
 * in that order; then come the room and the returning identity, which depends on the room. These
 * are checks of form: whether the room is open, or the identity is the caller's, is not decided
 * here.
 */
#include "nucleo/peticion.h"

#include <algorithm>

#include "nucleo/consulta.h"
#include "nucleo/identidad.h"
#include "nucleo/mensajes.h"
#include "nucleo/nombres.h"
#include "nucleo/texto.h"

namespace moltrex::servicio {

Resultado<std::string> validarNombre(std::string_view crudo) {
    const auto puntos = decodificarUtf8(crudo);
    if (!puntos) return Fallo{400, std::string(mensajes::kNombreIlegible)};
    const auto recortado = recortar(*puntos);
    if (recortado.empty()) return Fallo{400, std::string(mensajes::kFaltaNombre)};
    // The length is checked first: nothing long is handed to the normaliser.
    if (unidadesUtf16(recortado) > kMaximoUnidadesNombre) {
        return Fallo{400, std::string(mensajes::kNombreLargo)};
    }
    if (std::any_of(recortado.begin(), recortado.end(), esCaracterVedado)) {
        return Fallo{400, std::string(mensajes::kNombreConInvisibles)};
    }
    // NFC never lengthens past what the check above allows by much; the limit holds after it.
    const auto normal = enNfc(recortado);
    // NFC can lengthen a text: U+0958 becomes two code points, so 24 of them pass the first check
    // and measure 48 units here.
    if (unidadesUtf16(normal) > kMaximoUnidadesNombre) {
        return Fallo{400, std::string(mensajes::kNombreLargo)};
    }
    return codificarUtf8(normal);
}

bool esNombreDeSala(std::string_view texto) {
    // The whole name is 5 + 6 = 11 bytes: "sala-ab12cd" passes, "sala-AB12CD" does not.
    if (texto.size() != kPrefijoSala.size() + kLargoSufijoSala ||
        !texto.starts_with(kPrefijoSala)) {
        return false;
    }
    const auto sufijo = texto.substr(kPrefijoSala.size());
    return std::all_of(sufijo.begin(), sufijo.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

Resultado<PeticionDeToken> leerPeticionDeToken(std::string_view consulta) {
    const auto parametros = analizarConsulta(consulta);
    const auto nombre = primerValor(parametros, "nombre");
    if (!nombre) return Fallo{400, std::string(mensajes::kFaltaNombre)};
    auto valido = validarNombre(*nombre);
    if (!valido) return valido.error();

    PeticionDeToken peticion{std::move(valido).valor(), std::nullopt, std::nullopt};
    auto sala = primerValor(parametros, "sala");
    // The first value decides even when it is empty: "sala=&sala=sala-ab12cd" asks for a new room.
    if (sala && !sala->empty()) {
        if (!esNombreDeSala(*sala)) return Fallo{400, std::string(mensajes::kSalaMalFormada)};
        peticion.sala = std::move(*sala);
    }
    auto volver = primerValor(parametros, "volver");
    if (volver && !volver->empty()) {
        // Looks at the room already accepted, so an empty "sala" next to a "volver" fails here as
        // well.
        if (!peticion.sala) return Fallo{400, std::string(mensajes::kVolverSinSala)};
        if (!esIdentidadBienFormada(*volver)) {
            return Fallo{400, std::string(mensajes::kIdentidadMalFormada)};
        }
        peticion.volver = std::move(*volver);
    }
    return peticion;
}

}  // namespace moltrex::servicio
