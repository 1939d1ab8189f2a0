// What GET /token asks for, checked: a display name and, to join, one of our room names, and, to
// come back to that room, the identity the caller had in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/resultado.h"

namespace moltrex::servicio {

inline constexpr std::size_t kMaximoUnidadesNombre = 24;
inline constexpr std::string_view kPrefijoSala = "sala-";
inline constexpr std::size_t kLargoSufijoSala = 6;

struct PeticionDeToken {
    std::string nombre;               // trimmed, 1 to 24 UTF-16 units
    std::optional<std::string> sala;  // absent: open a new room
    // The caller's identity in `sala` (nucleo/identidad.h's form; whose key sealed it is the
    // service's to check): present only with `sala`.
    std::optional<std::string> volver;
};

// Trims the name and puts it in NFC; blank, over-long (in UTF-16 units, before and after NFC),
// not well-formed UTF-8, or with a control, format or unassigned character fails with 400.
Resultado<std::string> validarNombre(std::string_view crudo);

// "sala-" followed by six characters of [0-9a-z].
bool esNombreDeSala(std::string_view texto);

// From the raw query string. An empty `sala` or `volver` counts as absent; `volver` without
// `sala`, or not of an identity's form, fails with 400.
Resultado<PeticionDeToken> leerPeticionDeToken(std::string_view consulta);

}  // namespace moltrex::servicio
