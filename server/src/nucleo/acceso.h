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

// What tells a request from the front apart from one that only claims to come through it: the
// front's secret in X-Moltrex-Frente (the front's configuration and the service's file are the
// only places it is written; any local user can reach the service's port, and so name any
// X-Real-IP).
inline constexpr std::string_view kCabeceraDelFrente = "X-Moltrex-Frente";

// The secret as the front's include file writes it, the one line
// `proxy_set_header X-Moltrex-Frente <secreto>;` (43 or more base64url characters); nothing for
// any other text.
std::optional<std::string> secretoDelFrente(std::string_view archivo);

// The address failures are counted against: the front's X-Real-IP when the TCP peer is one of
// `frentes` (canonical addresses), the request carries the front's `secreto` (compared in constant
// time; with no secret configured no request does) and the header holds one address; else the
// peer itself. An IPv6 address counts as its /64 ("2001:db8:1:2::/64"): one line or one home
// gets a /64, not one address.
std::string direccionDelCliente(std::string_view par, const std::vector<std::string>& xRealIp,
                                const std::vector<std::string>& frentes,
                                const std::vector<std::string>& secretosDados = {},
                                const std::optional<std::string>& secreto = std::nullopt);

// The /64 of an IPv6 address in canonical form; an IPv4 address as it is.
std::string redDeCliente(const std::string& canonica);

struct Admision {
    std::optional<Respuesta> rechazo;  // nothing: the request may go on
    Resumen clave{};                   // the digest of the key it came with
};

class Portero {
public:
    Portero(std::function<Claves()> claves, LimiteDeFallos& limite);

    // The key is checked first, whatever the address did before: a key of the group always
    // passes, so nobody locks a member out by failing from the same address (a home, a NAT).
    // A key that is not one: 401, or 429 once the address has failed too often (then not
    // counted again). `autorizaciones` are the values of every Authorization header.
    Admision admitir(const std::vector<std::string>& autorizaciones, const std::string& direccion);

private:
    const std::function<Claves()> claves_;
    LimiteDeFallos& limite_;
};

}  // namespace moltrex::servicio
