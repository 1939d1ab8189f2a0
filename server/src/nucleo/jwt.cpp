/*
 * Builds the claims of a LiveKit token and signs them. reclamosDeSala fills in the claims for one
 * participant, reclamosComoJson turns claims into the JSON payload, and firmarJwt encodes and
 * signs that payload with the API secret. None of this checks the claims, so their correctness
 * rests on the caller.
 */
#include "nucleo/jwt.h"

#include "nucleo/base64url.h"
#include "nucleo/hmac.h"

namespace moltrex::servicio {

namespace {

// A false permission is left out instead of being written as false, so the reader of the token
// applies its own default.
nlohmann::json permisoComoJson(const PermisoDeVideo& v) {
    auto json = nlohmann::json::object();
    if (v.roomJoin) json["roomJoin"] = true;
    if (!v.room.empty()) json["room"] = v.room;
    if (v.canPublish) json["canPublish"] = true;
    if (v.canSubscribe) json["canSubscribe"] = true;
    if (v.canPublishData) json["canPublishData"] = true;
    if (!v.canPublishSources.empty()) json["canPublishSources"] = v.canPublishSources;
    if (v.roomList) json["roomList"] = true;
    if (v.roomCreate) json["roomCreate"] = true;
    if (v.roomAdmin) json["roomAdmin"] = true;
    return json;
}

}  // namespace

nlohmann::json reclamosComoJson(const Reclamos& r) {
    auto json = nlohmann::json::object();
    json["iss"] = r.emisor;
    if (!r.sujeto.empty()) json["sub"] = r.sujeto;
    if (!r.nombre.empty()) json["name"] = r.nombre;
    json["nbf"] = r.desde;
    json["exp"] = r.hasta;
    json["video"] = permisoComoJson(r.video);
    return json;
}

std::string firmarJwt(const Reclamos& reclamos, std::string_view secreto) {
    static const std::string kCabecera = codificarBase64Url(R"({"alg":"HS256","typ":"JWT"})");
    std::string firmado = kCabecera;
    firmado += '.';
    // dump throws if a string, such as the display name, is not valid UTF-8.
    firmado += codificarBase64Url(reclamosComoJson(reclamos).dump());
    // The signature covers the encoded header, the dot and the encoded payload exactly as they are
    // sent, so it has to be computed before the second dot is added.
    const auto firma = codificarBase64Url(hmacSha256(secreto, firmado));
    firmado += '.';
    firmado += firma;
    return firmado;
}

Reclamos reclamosDeSala(const Credenciales& credenciales, const std::string& sala,
                        const std::string& identidad, const std::string& nombre, std::int64_t ahora,
                        std::chrono::seconds vida) {
    Reclamos r;
    r.emisor = credenciales.clave;
    r.sujeto = identidad;
    r.nombre = nombre;
    r.desde = ahora;
    // With a start of 1000 and a lifetime of 600 seconds, the token expires at 1600.
    r.hasta = ahora + vida.count();
    r.video.roomJoin = true;
    r.video.room = sala;
    r.video.canPublish = true;
    r.video.canSubscribe = true;
    r.video.canPublishData = true;
    r.video.canPublishSources = {"microphone", "screen_share", "screen_share_audio"};
    return r;
}

}  // namespace moltrex::servicio
