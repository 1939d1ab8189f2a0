// Whether a request may reach LiveKit's signalling, asked by the TLS front before it passes one
// on (nginx auth_request): the join token that LiveKit itself will read from the request must be
// signed with the API pair and name an identity sealed for a key in force. A token of a revoked
// person is refused, whether the service issued it or LiveKit refreshed it; so is any request
// that LiveKit could read differently from this check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/claves.h"
#include "nucleo/jwt.h"

namespace moltrex::servicio {

// The token LiveKit reads from a request (`uri` is the request's target as the client sent it):
// the Authorization header's value after "Bearer " when the request has that header, else the
// query's access_token. Nothing when there is none, when there are several, or when the query
// has anything LiveKit would parse otherwise (a ';', a bad escape in the token).
std::optional<std::string> tokenDeUnion(std::string_view uri,
                                        const std::vector<std::string>& autorizaciones);

// The identity (sub) of an HS256 token whose signature is the API secret's and whose issuer is
// the API key; nothing for any other token. The dates are LiveKit's to check.
std::optional<std::string> identidadDeToken(std::string_view jwt, const Credenciales& credenciales);

bool admitirEnLiveKit(std::string_view uri, const std::vector<std::string>& autorizaciones,
                      const std::vector<EntradaDeClave>& claves, const Credenciales& credenciales);

}  // namespace moltrex::servicio
