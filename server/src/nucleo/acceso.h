// Who may ask for tokens and sessions: the group key in `Authorization: Bearer <clave>`, checked
// against the keys in force, and a limit on failed checks per client address.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/almacen_de_claves.h"
#include "nucleo/limite_de_fallos.h"
#include "nucleo/respuesta.h"

namespace moltrex::servicio {

// The key in an Authorization header's value: the scheme `Bearer` in any case, one or more
// spaces, then one token of base64url characters and nothing else. Spaces and tabs around the
// whole value do not count (HTTP trims them); anything else fails, spaces inside the key too.
std::optional<std::string_view> claveDeAutorizacion(std::string_view valor);

// An IP address as inet_ntop writes it (IPv4 inside IPv6, ::ffff:a.b.c.d, as plain IPv4), or
// nothing if `texto` is not an IP address.
std::optional<std::string> direccionCanonica(std::string_view texto);

// The address failures are counted against: the front's X-Real-IP when the TCP peer is one of
// `frentes` (canonical addresses) and the header holds one address, else the peer itself.
std::string direccionDelCliente(std::string_view par, const std::vector<std::string>& xRealIp,
                                const std::vector<std::string>& frentes);

class Portero {
public:
    Portero(std::function<Claves()> claves, LimiteDeFallos& limite);

    // Nothing when the request may go on; else the answer to give (401 or 429). `autorizaciones`
    // are the values of every Authorization header of the request.
    std::optional<Respuesta> admitir(const std::vector<std::string>& autorizaciones,
                                     const std::string& direccion);

private:
    const std::function<Claves()> claves_;
    LimiteDeFallos& limite_;
};

}  // namespace moltrex::servicio
