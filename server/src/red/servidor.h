// HTTP front of the service: routes, CORS headers, a one-line log per request.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "nucleo/servicio.h"

namespace moltrex::servicio {

// The library's server with a connection loop of its own: it keeps the raw head of the request
// being served, so that the answers the library gives before it has parsed the head (414, 400)
// still find the request's Origin, and it closes a connection whose head was not read whole.
class ServidorHttp : public httplib::Server {
private:
    bool process_and_close_socket(socket_t socket) override;
};

class Servidor {
public:
    Servidor(Servicio& servicio, std::vector<std::string> origenes);

    bool enlazar(const std::string& direccion, int puerto);
    // Serves until detener(); blocks the calling thread. False when the listening loop ended
    // by itself (the socket failed), true after detener().
    bool atender();
    void detener();

private:
    Servicio& servicio_;
    const std::vector<std::string> origenes_;
    ServidorHttp http_;
};

}  // namespace moltrex::servicio
