/*
 * Builds the session list from rooms and participants, and writes the JSON the service sends. The
 * opener's name makes a round trip: it is stored as room metadata on opening and read back when
 * the room is listed. Metadata that can't be used is not an error, it only leaves the host to be
 * chosen among those present.
 */
#include "nucleo/sesiones.h"

#include <algorithm>

namespace moltrex::servicio {

using nlohmann::json;

std::string metadatosDeSala(const std::string& anfitrion) {
    return json{{"anfitrion", anfitrion}}.dump();
}

std::optional<std::string> anfitrionDeMetadatos(std::string_view metadatos) {
    // With exceptions off, bad or empty text gives a discarded value, which the object check below
    // turns away.
    const auto valor = json::parse(metadatos, nullptr, /*allow_exceptions=*/false);
    if (!valor.is_object()) return std::nullopt;
    const auto it = valor.find("anfitrion");
    if (it == valor.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Takes the list by value because it filters and sorts it and moves the names out.
std::optional<Sesion> armarSesion(const SalaLiveKit& sala,
                                  std::vector<ParticipanteLiveKit> participantes) {
    std::erase_if(participantes, [](const auto& p) { return !p.conectado; });
    if (participantes.empty()) return std::nullopt;
    // Stable, so participants with equal times, such as several at 0, keep the order they came in.
    std::stable_sort(participantes.begin(), participantes.end(),
                     [](const auto& a, const auto& b) { return a.unidoMs < b.unidoMs; });

    Sesion sesion{sala.nombre, {}, {}};
    sesion.personas.reserve(participantes.size());
    for (auto& p : participantes) sesion.personas.push_back(std::move(p.nombre));
    // Read from `personas`, as the names in `participantes` have been moved out; `front()` exists
    // because an empty list returned earlier.
    sesion.anfitrion = anfitrionDeMetadatos(sala.metadatos).value_or(sesion.personas.front());
    return sesion;
}

void ordenarSalas(std::vector<SalaLiveKit>& salas) {
    std::sort(salas.begin(), salas.end(), [](const auto& a, const auto& b) {
        return a.creadaMs != b.creadaMs ? a.creadaMs < b.creadaMs : a.nombre < b.nombre;
    });
}

json sesionesComoJson(const std::vector<Sesion>& sesiones) {
    auto lista = json::array();
    for (const auto& s : sesiones) {
        lista.push_back({{"sala", s.sala}, {"anfitrion", s.anfitrion}, {"personas", s.personas}});
    }
    return lista;
}

std::string respuestaDeToken(const std::string& token, const std::string& sala,
                             const std::string& url) {
    return json{{"token", token}, {"sala", sala}, {"url", url}}.dump();
}

}  // namespace moltrex::servicio
