/*
 * Turns successive readings of the keys into a set of revoked digests, and that set into removals
 * from the open rooms. alLeerClaves compares a reading with the previous one and raises pendiente_
 * when a digest is newly revoked; barrer works while that flag is up and lowers it after a
 * complete pass. revocadas_ outlives the pass, so a later one still looks for holders of older
 * keys.
 */
#include "nucleo/expulsiones.h"

#include <set>
#include <vector>

#include "nucleo/identidad.h"
#include "nucleo/peticion.h"

namespace moltrex::servicio {

Expulsiones::Expulsiones(ApiDeSalas& api, std::string secreto)
    : api_(api), secreto_(std::move(secreto)) {}

void Expulsiones::alLeerClaves(const Claves& claves) {
    if (!claves || claves == vistas_) return;
    std::set<Resumen> vigentes;
    for (const auto& e : *claves) {
        if (!e.revocada) vigentes.insert(e.resumen);
    }
    const auto revocar = [this](EntradaDeClave entrada) {
        entrada.revocada = true;
        // emplace reports true just for a digest not yet in the map, so rereading the same revoked
        // keys makes no new pass due.
        if (revocadas_.emplace(entrada.resumen, entrada).second) pendiente_ = true;
    };
    for (const auto& e : *claves) {
        if (e.revocada) revocar(e);
    }
    // A key taken out of the file by hand is revoked as well, for as long as this process knows.
    if (vistas_) {
        for (const auto& e : *vistas_) {
            if (!e.revocada && !vigentes.contains(e.resumen)) revocar(e);
        }
    }
    // A digest back in force (a line restored by hand) is the operator's decision.
    for (const auto& resumen : vigentes) revocadas_.erase(resumen);
    vistas_ = claves;
}

std::optional<Pasada> Expulsiones::barrer() {
    if (!pendiente_) return std::nullopt;
    Pasada pasada;
    std::vector<EntradaDeClave> revocadas;
    for (const auto& [resumen, entrada] : revocadas_) revocadas.push_back(entrada);
    auto salas = api_.listarSalas(std::nullopt);
    // pendiente_ is still true here, so the next call tries again.
    if (!salas) return Pasada{0, false};
    for (const auto& sala : salas.valor()) {
        if (!esNombreDeSala(sala.nombre)) continue;
        auto participantes = api_.listarParticipantes(sala.nombre);
        if (!participantes) {
            // A 404 means the room is gone, with nobody left to remove; another error leaves the
            // pass incomplete, yet the remaining rooms are still swept.
            if (participantes.error().estado != 404) pasada.completa = false;
            continue;
        }
        for (const auto& p : participantes.valor()) {
            if (entradaDeIdentidad(p.identidad, revocadas, secreto_) == nullptr) continue;
            auto quitado = api_.quitarParticipante(sala.nombre, p.identidad);
            if (quitado) {
                ++pasada.quitados;
            } else if (quitado.error().estado != 404) {
                pasada.completa = false;
            }
        }
    }
    pendiente_ = !pasada.completa;
    return pasada;
}

}  // namespace moltrex::servicio
