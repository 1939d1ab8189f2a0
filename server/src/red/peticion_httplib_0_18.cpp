// The library's request step from 0.18 on: the caller hands it both ends' addresses.
#include "red/servidor.h"

namespace moltrex::servicio {

bool ServidorHttp::procesarPeticion(httplib::Stream& conexion, bool ultima,
                                    bool& cerradaPorElCliente) {
    std::string remota;
    std::string local;
    int puertoRemoto = 0;
    int puertoLocal = 0;
    conexion.get_remote_ip_and_port(remota, puertoRemoto);
    conexion.get_local_ip_and_port(local, puertoLocal);
    return process_request(conexion, remota, puertoRemoto, local, puertoLocal, ultima,
                           cerradaPorElCliente, {});
}

}  // namespace moltrex::servicio
