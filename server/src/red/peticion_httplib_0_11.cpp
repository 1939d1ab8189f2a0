// The library's request step before 0.18: it asks the stream for the peer's address itself.
#include "red/servidor.h"

namespace moltrex::servicio {

bool ServidorHttp::procesarPeticion(httplib::Stream& conexion, bool ultima,
                                    bool& cerradaPorElCliente) {
    return process_request(conexion, ultima, cerradaPorElCliente, {});
}

}  // namespace moltrex::servicio
