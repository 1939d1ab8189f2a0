// Open channels as the client lists them, built from LiveKit's rooms and participants, and
// the JSON of both replies.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/twirp.h"

namespace moltrex::servicio {

struct Sesion {
    std::string sala;
    std::string anfitrion;
    std::vector<std::string> personas;  // display names, in the order they joined

    bool operator==(const Sesion&) const = default;
};

// Room metadata written when the service opens a room: who opened it.
std::string metadatosDeSala(const std::string& anfitrion);
std::optional<std::string> anfitrionDeMetadatos(std::string_view metadatos);

// Nobody connected: no session. The host is the opener named in the metadata, else the
// earliest participant who is still there.
std::optional<Sesion> armarSesion(const SalaLiveKit& sala,
                                  std::vector<ParticipanteLiveKit> participantes);

// Oldest room first, then by name, so that the list does not shuffle between polls.
void ordenarSalas(std::vector<SalaLiveKit>& salas);

nlohmann::json sesionesComoJson(const std::vector<Sesion>& sesiones);
std::string respuestaDeToken(const std::string& token, const std::string& sala,
                             const std::string& url);

}  // namespace moltrex::servicio
