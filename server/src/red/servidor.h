// HTTP front of the service: routes, the key check, CORS headers, a one-line log per request, on
// the library's public interface only. What reaches the service from the internet has passed the
// TLS front first (config/frente.conf.in), which bounds each request's head and body in bytes and
// time and answers what it cannot read itself; the limits here keep the service whole on its own.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

#include "nucleo/acceso.h"
#include "nucleo/servicio.h"

namespace moltrex::servicio {

class Servidor {
public:
    // `frentes`: canonical addresses of the peers whose X-Real-IP is believed, when the request
    // carries `secretoDelFrente`. `admitirEnLiveKit` answers the front's question before a
    // request goes to LiveKit's signalling (GET /admision).
    Servidor(Servicio& servicio, Portero& portero, std::vector<std::string> origenes,
             std::vector<std::string> frentes, std::optional<std::string> secretoDelFrente,
             std::function<bool(std::string_view uri, const std::vector<std::string>&)>
                 admitirEnLiveKit);

    // Binds and listens. The library listens with a queue of 5 pending connections, which a
    // burst of new connections overflows at once (each overflow a SYN retried a second later):
    // the socket it binds listens again here with the system's longest queue.
    bool enlazar(const std::string& direccion, int puerto);
    // Serves until detener(); blocks the calling thread. False when the listening loop ended
    // by itself (the socket failed), true after detener().
    bool atender();
    void detener();

private:
    bool permitido(const std::string& origen) const;
    // The answer to a request that needs the key, or the refusal.
    void atenderConClave(const httplib::Request& req, httplib::Response& res,
                         const std::function<Respuesta(const Resumen&)>& atender);

    Servicio& servicio_;
    Portero& portero_;
    const std::vector<std::string> origenes_;
    const std::vector<std::string> frentes_;
    const std::optional<std::string> secretoDelFrente_;
    httplib::Server http_;
    // The listening socket, as the library hands it to set_socket_options while binding.
    socket_t escucha_ = INVALID_SOCKET;
};

}  // namespace moltrex::servicio
