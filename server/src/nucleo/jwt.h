// LiveKit access tokens: HS256 JSON Web Tokens with a `video` grant.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace moltrex::servicio {

// LiveKit's video grant; fields left false or empty are not written.
struct PermisoDeVideo {
    bool roomJoin = false;
    std::string room;
    bool canPublish = false;
    bool canSubscribe = false;
    bool canPublishData = false;
    std::vector<std::string> canPublishSources;
    bool roomList = false;
    bool roomCreate = false;
    bool roomAdmin = false;
};

struct Reclamos {
    std::string emisor;      // iss: the API key
    std::string sujeto;      // sub: the participant identity (empty for API calls)
    std::string nombre;      // name: the display name (empty for API calls)
    std::int64_t desde = 0;  // nbf, Unix seconds
    std::int64_t hasta = 0;  // exp, Unix seconds
    PermisoDeVideo video;
};

struct Credenciales {
    std::string clave;    // API key
    std::string secreto;  // API secret: signs tokens, is never shown
};

inline constexpr std::chrono::seconds kVidaTokenDeApi = std::chrono::minutes(1);

nlohmann::json reclamosComoJson(const Reclamos& reclamos);

// header.payload.signature, each part base64url without padding.
std::string firmarJwt(const Reclamos& reclamos, std::string_view secreto);

// Token for a person: join `sala`, publish microphone and screen (with its sound), subscribe,
// send data; valid from `ahora` for `vida` (LiveKit refreshes the token of a connected
// participant, so a call may last longer).
Reclamos reclamosDeSala(const Credenciales& credenciales, const std::string& sala,
                        const std::string& identidad, const std::string& nombre, std::int64_t ahora,
                        std::chrono::seconds vida);

}  // namespace moltrex::servicio
