// Participant identities that carry the key they were issued for. LiveKit keeps a participant's
// identity in every token it refreshes, so whoever holds the API secret can tell, from any token
// of a participant, which key of the group let them in: a revocation reaches the people already
// in a call. Nobody else learns anything from it (other participants see the identity): the
// seal is an HMAC under the API secret, and two identities for one key look unrelated.
//
// Form: "p-" + 12 random base-36 characters + "-" + 22 base64url characters, the first 16 bytes
// of HMAC-SHA256(secret, "moltrex-identidad\n" + random part + "\n" + the key's digest).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nucleo/claves.h"

namespace moltrex::servicio {

std::string identidadSellada(std::string_view aleatoria, const Resumen& resumen,
                             std::string_view secreto);

// Whether `texto` has the form above (characters and lengths), sealed for whichever key.
bool esIdentidadBienFormada(std::string_view texto);

// Whether `identidad` was sealed for the key whose digest is `resumen`; the seal is compared in
// constant time.
bool selladaPara(std::string_view identidad, const Resumen& resumen, std::string_view secreto);

// The entry (in force or revoked) `identidad` was sealed for; null when none. Every entry is
// tried.
const EntradaDeClave* entradaDeIdentidad(std::string_view identidad,
                                         const std::vector<EntradaDeClave>& entradas,
                                         std::string_view secreto);

}  // namespace moltrex::servicio
