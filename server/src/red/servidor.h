// HTTP front of the service: routes, CORS headers, a one-line log per request.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "nucleo/servicio.h"

namespace moltrex::servicio {

class Servidor {
public:
    Servidor(Servicio& servicio, std::vector<std::string> origenes);

    bool enlazar(const std::string& direccion, int puerto);
    // Serves until detener(); blocks the calling thread.
    bool atender();
    void detener();

private:
    Servicio& servicio_;
    const std::vector<std::string> origenes_;
    httplib::Server http_;
};

}  // namespace moltrex::servicio
