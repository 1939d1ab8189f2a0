// HTTP front of the service: routes, the key check, CORS headers, a one-line log per request.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

#include "nucleo/acceso.h"
#include "nucleo/servicio.h"

namespace moltrex::servicio {

// The library's server with a connection loop of its own: it keeps the raw head of the request
// being served, so that the answers the library gives before it has parsed the head (414, 400)
// still find the request's Origin, and it closes a connection whose head was not read whole. Each
// request has kPlazoPeticion to arrive and at most kMaximoPeticion bytes, however it trickles in.
class ServidorHttp : public httplib::Server {
public:
    // The library listens with a queue of 5 pending connections; a front that opens a connection
    // per request overflows that at once (each overflow a client's SYN retried a second later).
    // Called after binding: listen() again sets the queue of the listening socket.
    bool ampliarCola();

private:
    bool process_and_close_socket(socket_t socket) override;
    // One request of the connection through the library's own step, whose arguments changed
    // between its releases: one form per release line (peticion_httplib_*.cpp), chosen by CMake.
    bool procesarPeticion(httplib::Stream& conexion, bool ultima, bool& cerradaPorElCliente);
};

class Servidor {
public:
    // `frentes`: canonical addresses of the peers whose X-Real-IP is believed, when the request
    // carries `secretoDelFrente`. `admitirEnLiveKit` answers the front's question before a
    // request goes to LiveKit's signalling (GET /admision).
    Servidor(Servicio& servicio, Portero& portero, std::vector<std::string> origenes,
             std::vector<std::string> frentes, std::optional<std::string> secretoDelFrente,
             std::function<bool(std::string_view uri, const std::vector<std::string>&)>
                 admitirEnLiveKit);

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
    ServidorHttp http_;
};

}  // namespace moltrex::servicio
