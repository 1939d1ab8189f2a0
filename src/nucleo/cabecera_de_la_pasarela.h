#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace moltrex {

// Which of the group's two servers a request through the host's loopback gateway is for: the
// token service ("/<secreto>/s…") or LiveKit's signalling ("/<secreto>/l…").
enum class ServidorDeLaPasarela { Servicio, LiveKit };

struct PeticionParaElServidor {
    ServidorDeLaPasarela servidor = ServidorDeLaPasarela::Servicio;
    std::string cabecera;  // the request head to send the server, "\r\n\r\n" included
};

// The largest request head the gateway reads; a longer one is refused.
inline constexpr std::size_t kCabeceraMaxima = 16 * 1024;

// Where a request head ends in `datos` (just past its "\r\n\r\n"), or nothing while it has not.
std::optional<std::size_t> finDeLaCabecera(std::string_view datos);

// The page's request head, as the group's server must get it: the gateway's secret prefix taken
// off the path, `Host` naming the server (`host` as a URL writes it, with its port), and for
// anything but a WebSocket upgrade `Connection: close`, so that every request gets a connection
// of its own. Nothing when the head is not one the page makes: a method other than GET, HEAD or
// OPTIONS, a path without the current secret, an `Origin` other than `origen` (or none, or two),
// a line that is not a header, or a byte that cannot be in one.
std::optional<PeticionParaElServidor> peticionParaElServidor(std::string_view cabecera,
                                                             std::string_view secreto,
                                                             std::string_view origen,
                                                             std::string_view host);

}  // namespace moltrex
