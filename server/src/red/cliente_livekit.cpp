/*
 * Performs LiveKit's room operations over HTTP. Each public method chooses the narrow permission
 * its call needs, builds the body, and hands both to llamar, which signs a token, posts the
 * request and turns transport and Twirp errors into a Fallo; only a 200 body goes on to the
 * readers in nucleo/twirp. No connection or token outlives a call.
 */
#include "red/cliente_livekit.h"

#include <httplib.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

// In seconds. The read and write limit applies to each wait on the socket, not to the call as a
// whole.
constexpr time_t kEsperaConexionS = 2;
constexpr time_t kEsperaRespuestaS = 5;

// Twirp's error code from an error body, for the log (never the request or its token).
std::string codigoTwirp(const std::string& cuerpo) {
    // An error body need not be JSON (a proxy may answer with a page of its own); a failed parse
    // gives a value that is not an object, and so "?".
    const auto json = nlohmann::json::parse(cuerpo, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        const auto it = json.find("code");
        if (it != json.end() && it->is_string()) return it->get<std::string>();
    }
    return "?";
}

}  // namespace

ClienteLiveKit::ClienteLiveKit(std::string urlApi, Credenciales credenciales, RelojUnix ahora)
    : urlApi_(std::move(urlApi)),
      credenciales_(std::move(credenciales)),
      ahora_(std::move(ahora)) {}

Resultado<std::string> ClienteLiveKit::llamar(std::string_view metodo, const std::string& cuerpo,
                                              PermisoDeVideo permiso) {
    Reclamos reclamos;
    reclamos.emisor = credenciales_.clave;
    reclamos.desde = ahora_();
    // Both ends come from one clock reading, so the token's span is exactly kVidaTokenDeApi.
    reclamos.hasta = reclamos.desde + kVidaTokenDeApi.count();
    reclamos.video = std::move(permiso);

    // A client per call means that simultaneous calls share no connection, at the price of opening
    // one each time.
    httplib::Client cliente(urlApi_);
    cliente.set_tcp_nodelay(true);  // else delayed ACKs add ~40 ms to every call
    cliente.set_connection_timeout(kEsperaConexionS);
    cliente.set_read_timeout(kEsperaRespuestaS);
    cliente.set_write_timeout(kEsperaRespuestaS);
    const httplib::Headers cabeceras = {
        {"Authorization", "Bearer " + firmarJwt(reclamos, credenciales_.secreto)}};
    const auto ruta = std::string(kRutaTwirp) + std::string(metodo);
    const auto respuesta = cliente.Post(ruta, cabeceras, cuerpo, "application/json");

    // No HTTP answer at all, such as a refused connection or a timeout: there is no status to look
    // at, so this test must come first.
    if (!respuesta) {
        std::cerr << "LiveKit " << metodo << ": sin respuesta ("
                  << httplib::to_string(respuesta.error()) << ")\n";
        return Fallo{502, std::string(mensajes::kSinServidorDeVoz)};
    }
    if (respuesta->status != 200) {
        const auto codigo = codigoTwirp(respuesta->body);
        std::cerr << "LiveKit " << metodo << ": " << respuesta->status << " " << codigo << "\n";
        // Twirp's code decides, not the HTTP status: an unknown route is also a 404 in Twirp, but
        // with another code, and ends as a 502 instead of a closed room.
        if (codigo == "not_found") return Fallo{404, std::string(mensajes::kSalaCerrada)};
        return Fallo{502, std::string(mensajes::kSinServidorDeVoz)};
    }
    return std::move(respuesta->body);
}

Resultado<std::vector<SalaLiveKit>> ClienteLiveKit::listarSalas(
    const std::optional<std::string>& soloEsta) {
    PermisoDeVideo permiso;
    permiso.roomList = true;
    auto cuerpo = llamar("ListRooms", cuerpoListRooms(soloEsta), std::move(permiso));
    if (!cuerpo) return cuerpo.error();
    return leerListRooms(cuerpo.valor());
}

Resultado<std::vector<ParticipanteLiveKit>> ClienteLiveKit::listarParticipantes(
    const std::string& sala) {
    PermisoDeVideo permiso;
    permiso.roomAdmin = true;
    // The admin permission names this room, so the token does not serve to manage another one.
    permiso.room = sala;
    auto cuerpo = llamar("ListParticipants", cuerpoListParticipants(sala), std::move(permiso));
    if (!cuerpo) return cuerpo.error();
    return leerListParticipants(cuerpo.valor());
}

Resultado<SalaLiveKit> ClienteLiveKit::crearSala(const std::string& sala,
                                                 const std::string& metadatos) {
    PermisoDeVideo permiso;
    permiso.roomCreate = true;
    auto cuerpo = llamar("CreateRoom", cuerpoCreateRoom(sala, metadatos), std::move(permiso));
    if (!cuerpo) return cuerpo.error();
    return leerRoom(cuerpo.valor());
}

Resultado<bool> ClienteLiveKit::quitarParticipante(const std::string& sala,
                                                   const std::string& identidad) {
    PermisoDeVideo permiso;
    permiso.roomAdmin = true;
    permiso.room = sala;
    auto cuerpo =
        llamar("RemoveParticipant", cuerpoRemoveParticipant(sala, identidad), std::move(permiso));
    // The reply's body is not read: a 200 is enough, and a `not_found` comes out as the 404 from
    // llamar.
    if (!cuerpo) return cuerpo.error();
    return true;
}

}  // namespace moltrex::servicio
