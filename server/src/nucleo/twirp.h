// LiveKit's room service over Twirp JSON: request bodies and the parts of its answers that
// the service uses. Its JSON uses the proto field names; int64 values arrive as strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/resultado.h"

namespace moltrex::servicio {

struct SalaLiveKit {
    std::string nombre;
    std::string metadatos;
    std::int64_t creadaMs = 0;
};

struct ParticipanteLiveKit {
    std::string identidad;
    std::string nombre;
    bool conectado = true;  // false once LiveKit reports it DISCONNECTED
    std::int64_t unidoMs = 0;
};

inline constexpr std::string_view kRutaTwirp = "/twirp/livekit.RoomService/";

std::string cuerpoListRooms(const std::optional<std::string>& soloEsta);
std::string cuerpoListParticipants(const std::string& sala);
std::string cuerpoCreateRoom(const std::string& sala, const std::string& metadatos);
std::string cuerpoRemoveParticipant(const std::string& sala, const std::string& identidad);

// A malformed answer fails with 502.
Resultado<std::vector<SalaLiveKit>> leerListRooms(std::string_view cuerpo);
Resultado<std::vector<ParticipanteLiveKit>> leerListParticipants(std::string_view cuerpo);
Resultado<SalaLiveKit> leerRoom(std::string_view cuerpo);

}  // namespace moltrex::servicio
