/*
 * Writes the JSON request bodies for LiveKit's room service and turns its replies into SalaLiveKit
 * and ParticipanteLiveKit values; nothing here touches the network or keeps state. A reply is
 * parsed without exceptions, its list is picked out by name, and the elements are then read one by
 * one. Broken structure (not JSON, the wrong kind of value, a room without a name) becomes a 502
 * Fallo, while a missing or mistyped secondary field falls back to an empty string or 0.
 */
#include "nucleo/twirp.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

using nlohmann::json;

Fallo respuestaRara() { return Fallo{502, std::string(mensajes::kRespuestaRara)}; }

// The type is checked first because get<std::string>() throws on any other kind. Absent, null and
// mistyped fields all give "", so a caller cannot tell them from an empty one.
std::string textoO(const json& objeto, const char* campo) {
    const auto it = objeto.find(campo);
    return it != objeto.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

// int64 fields come as decimal strings; plain numbers are taken too.
std::optional<std::int64_t> entero(const json& objeto, const char* campo) {
    const auto it = objeto.find(campo);
    if (it == objeto.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (!it->is_string()) return std::nullopt;
    const auto& texto = it->get_ref<const std::string&>();
    std::int64_t valor = 0;
    const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    // from_chars stops at the first character it cannot use: "12a" yields 12 with `fin` on the
    // 'a', so the end is checked too. An empty string or a value past int64 sets `error`.
    if (error != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
    return valor;
}

// Milliseconds from a `*_ms` field, else from its seconds field; 0 when neither is usable.
std::int64_t milisegundos(const json& objeto, const char* campoMs, const char* campoS) {
    if (const auto ms = entero(objeto, campoMs)) return *ms;
    // Largest number of seconds that can be multiplied by 1000 within int64; beyond it the signed
    // product would overflow, which is undefined behaviour.
    constexpr std::int64_t kMaximo = std::numeric_limits<std::int64_t>::max() / 1000;
    if (const auto s = entero(objeto, campoS); s && *s <= kMaximo && *s >= -kMaximo) {
        return *s * 1000;
    }
    return 0;
}

std::optional<SalaLiveKit> leerSala(const json& sala) {
    if (!sala.is_object()) return std::nullopt;
    const auto nombre = sala.find("name");
    if (nombre == sala.end() || !nombre->is_string()) return std::nullopt;
    return SalaLiveKit{nombre->get<std::string>(), textoO(sala, "metadata"),
                       milisegundos(sala, "creation_time_ms", "creation_time")};
}

// Proto JSON may carry an enum as its name or as its number, so both forms are taken. Without a
// state the participant counts as connected.
bool desconectado(const json& participante) {
    const auto it = participante.find("state");
    if (it == participante.end()) return false;
    if (it->is_string()) return it->get_ref<const std::string&>() == "DISCONNECTED";
    return it->is_number_integer() && it->get<std::int64_t>() == 3;
}

std::optional<json> analizar(std::string_view cuerpo) {
    auto valor = json::parse(cuerpo, nullptr, /*allow_exceptions=*/false);
    if (valor.is_discarded()) return std::nullopt;
    return valor;
}

// The list under `campo`; a missing or null list is empty (proto3 may leave it out).
std::optional<json> lista(const json& respuesta, const char* campo) {
    if (!respuesta.is_object()) return std::nullopt;
    const auto it = respuesta.find(campo);
    if (it == respuesta.end() || it->is_null()) return json::array();
    if (!it->is_array()) return std::nullopt;
    return *it;
}

}  // namespace

// Without a room the body is {}; with "abc" it is {"names":["abc"]}. As in the other bodies,
// dump() throws on text that is not valid UTF-8, so names must be checked before they get here.
std::string cuerpoListRooms(const std::optional<std::string>& soloEsta) {
    json cuerpo = json::object();
    if (soloEsta) cuerpo["names"] = json::array({*soloEsta});
    return cuerpo.dump();
}

std::string cuerpoListParticipants(const std::string& sala) { return json{{"room", sala}}.dump(); }

std::string cuerpoCreateRoom(const std::string& sala, const std::string& metadatos) {
    return json{{"name", sala}, {"metadata", metadatos}}.dump();
}

std::string cuerpoRemoveParticipant(const std::string& sala, const std::string& identidad) {
    return json{{"room", sala}, {"identity", identidad}}.dump();
}

Resultado<std::vector<SalaLiveKit>> leerListRooms(std::string_view cuerpo) {
    const auto respuesta = analizar(cuerpo);
    if (!respuesta) return respuestaRara();
    const auto salas = lista(*respuesta, "rooms");
    if (!salas) return respuestaRara();
    std::vector<SalaLiveKit> leidas;
    leidas.reserve(salas->size());
    for (const auto& sala : *salas) {
        auto leida = leerSala(sala);
        // One unreadable room fails the whole reply, so that a partial list is not taken for the
        // full one.
        if (!leida) return respuestaRara();
        leidas.push_back(std::move(*leida));
    }
    return leidas;
}

Resultado<std::vector<ParticipanteLiveKit>> leerListParticipants(std::string_view cuerpo) {
    const auto respuesta = analizar(cuerpo);
    if (!respuesta) return respuestaRara();
    const auto participantes = lista(*respuesta, "participants");
    if (!participantes) return respuestaRara();
    std::vector<ParticipanteLiveKit> leidos;
    leidos.reserve(participantes->size());
    for (const auto& p : *participantes) {
        if (!p.is_object()) return respuestaRara();
        // Disconnected participants stay in the list with the flag false; leaving them out is up
        // to the caller.
        leidos.push_back(ParticipanteLiveKit{textoO(p, "identity"), textoO(p, "name"),
                                             !desconectado(p),
                                             milisegundos(p, "joined_at_ms", "joined_at")});
    }
    return leidos;
}

// Here the room is the reply's top-level object, not an element of a list, so leerSala is applied
// to it directly.
Resultado<SalaLiveKit> leerRoom(std::string_view cuerpo) {
    const auto respuesta = analizar(cuerpo);
    if (!respuesta) return respuestaRara();
    auto sala = leerSala(*respuesta);
    if (!sala) return respuestaRara();
    return std::move(*sala);
}

}  // namespace moltrex::servicio
