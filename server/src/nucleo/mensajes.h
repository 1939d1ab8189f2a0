// The sentences the service answers with. The client shows them to the user as they stand.
#pragma once

#include <string>
#include <string_view>

namespace moltrex::servicio::mensajes {

// The fixed sentences are views over string literals, so they need no allocation and stay valid
// for the whole run; code that puts one in a Fallo copies it into a std::string. Two functions
// cover the rest: one builds a sentence around a number of seconds, the other picks a sentence
// from an HTTP status.
inline constexpr std::string_view kFaltaNombre = "Falta el nombre.";
// The 24 is written out here and has to agree with kMaximoUnidadesNombre in peticion.h. It counts
// UTF-16 units, so an emoji outside the basic plane uses two.
inline constexpr std::string_view kNombreLargo = "El nombre no puede pasar de 24 caracteres.";
inline constexpr std::string_view kNombreIlegible = "El nombre no es texto válido.";
inline constexpr std::string_view kNombreConInvisibles =
    "El nombre no puede llevar caracteres de control ni invisibles.";
// Names are compared by claveDeNombre, so "ANA" gets this answer while "Ana" is connected.
inline constexpr std::string_view kNombreRepetido =
    "Ya hay alguien con ese nombre en el canal: elige otro.";
inline constexpr std::string_view kSalaMalFormada = "Ese nombre de canal no es válido.";
inline constexpr std::string_view kSalaCerrada = "Ese canal ya no está abierto.";
inline constexpr std::string_view kVolverSinSala = "Falta el canal al que volver.";
inline constexpr std::string_view kIdentidadMalFormada = "Esa identidad no es válida.";
// Goes with a 403: the form is right but the seal is not for the caller's key. A wrong form gets
// kIdentidadMalFormada and a 400.
inline constexpr std::string_view kIdentidadAjena = "Esa identidad no es de tu invitación.";
inline constexpr std::string_view kSinServidorDeVoz =
    "No se pudo contactar con el servidor de voz.";
inline constexpr std::string_view kRespuestaRara = "El servidor de voz respondió algo inesperado.";
inline constexpr std::string_view kSinSalaLibre = "No se pudo abrir un canal nuevo.";
inline constexpr std::string_view kRutaDesconocida = "No existe esa dirección.";
inline constexpr std::string_view kErrorInterno = "El servicio tuvo un error interno.";
inline constexpr std::string_view kPeticionInvalida = "La petición no es válida.";
inline constexpr std::string_view kPeticionLarga = "La petición es demasiado larga.";
inline constexpr std::string_view kPeticionGrande = "La petición es demasiado grande.";
inline constexpr std::string_view kInvitacionNoVale =
    "La invitación ya no vale: pide una nueva al grupo.";

inline std::string demasiadosIntentos(long long segundos) {
    return "Demasiados intentos con una invitación que no vale: espera " +
           std::to_string(segundos) + " s.";
}

// The sentence for an error status the HTTP library answers by itself. A request it refuses
// is the client's fault (4xx); only a 5xx is the service's.
constexpr std::string_view mensajeDeEstado(int estado) {
    switch (estado) {
        case 404:
            return kRutaDesconocida;
        case 413:
            return kPeticionGrande;
        case 414:
            return kPeticionLarga;
        default:
            // A 405 gives kPeticionInvalida and a 503 kErrorInterno; a status below 400 ends in
            // kErrorInterno too.
            return estado >= 400 && estado < 500 ? kPeticionInvalida : kErrorInterno;
    }
}

}  // namespace moltrex::servicio::mensajes
