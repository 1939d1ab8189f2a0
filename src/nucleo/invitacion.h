#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moltrex {

// The group's server, as its invitation names it: one line `moltrex1/<host>/<pin>/<clave>`.
struct Invitacion {
    std::string host;    // as a URL writes it: a lower-case name, an IPv4 address or [IPv6]
    std::string pin;     // SHA-256 of the server certificate's public key (SPKI), base64url
    std::string clave;   // the group key, base64url; the host only keeps it for the page
    std::string codigo;  // the whole code, as stored

    // The host without the brackets of an IPv6 address, as Qt's URLs give it.
    [[nodiscard]] std::string hostSinCorchetes() const;
};

// Fixed ports of the group's server: the token service and LiveKit's signalling, both behind TLS.
inline constexpr int kPuertoDelServicio = 7890;
inline constexpr int kPuertoDeLiveKit = 7880;

// The invitation in `texto` (surrounding whitespace dropped), or nothing when it is not one.
std::optional<Invitacion> leerInvitacion(std::string_view texto);

}  // namespace moltrex
