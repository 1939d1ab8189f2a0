// The sentences the service answers with. The client shows them to the user as they stand.
#pragma once

#include <string_view>

namespace moltrex::servicio::mensajes {

inline constexpr std::string_view kFaltaNombre = "Falta el nombre.";
inline constexpr std::string_view kNombreLargo = "El nombre no puede pasar de 24 caracteres.";
inline constexpr std::string_view kNombreIlegible = "El nombre no es texto válido.";
inline constexpr std::string_view kSalaMalFormada = "Ese nombre de canal no es válido.";
inline constexpr std::string_view kSalaCerrada = "Ese canal ya no está abierto.";
inline constexpr std::string_view kSinServidorDeVoz =
    "No se pudo contactar con el servidor de voz.";
inline constexpr std::string_view kRespuestaRara = "El servidor de voz respondió algo inesperado.";
inline constexpr std::string_view kSinSalaLibre = "No se pudo abrir un canal nuevo.";
inline constexpr std::string_view kRutaDesconocida = "No existe esa dirección.";
inline constexpr std::string_view kErrorInterno = "El servicio tuvo un error interno.";

}  // namespace moltrex::servicio::mensajes
