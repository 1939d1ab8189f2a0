/*
 * Holds the decisions about the group's server apart from the object that carries them out: policy
 * options, the last certificate refusal, what to do with an invitation, and the JSON answers.
 * Apart from the refusal, which is remembered with its time, the functions keep no state and work
 * only from their arguments.
 */
#include "reglas_del_servidor.h"

#include <utility>

namespace moltrex {

OpcionesDePolitica opcionesDePolitica(bool desarrollo, const std::optional<Invitacion>& invitacion,
                                      int puertoDeImagenes, int puertoDeLaPasarela) {
    OpcionesDePolitica opciones;
    // Without an invitation the port stays 0, for which the policy lists no gateway address.
    if (invitacion) opciones.puertoDeLaPasarela = puertoDeLaPasarela;
    opciones.desarrollo = desarrollo;
    opciones.puertoDeImagenes = puertoDeImagenes;
    return opciones;
}

void UltimoRechazo::anotar(std::string motivo, Reloj::time_point cuando) {
    motivo_ = std::move(motivo);
    cuando_ = cuando;
}

// A reason exactly 10 s old is still given. Reading does not clear it, so repeated questions get
// the same answer until it expires.
std::optional<std::string> UltimoRechazo::reciente(Reloj::time_point ahora) const {
    if (!cuando_ || ahora - *cuando_ > kVigencia) return std::nullopt;
    return motivo_;
}

InvitacionPedida invitacionPedida(const std::optional<Invitacion>& actual,
                                  const nlohmann::json& argumentos) {
    const auto codigo = argumentos.find("codigo");
    // A missing or non-string code ends as `invalida`, like one that cannot be read.
    auto invitacion = codigo != argumentos.end() && codigo->is_string()
                          ? leerInvitacion(codigo->get<std::string>())
                          : std::nullopt;
    if (!invitacion) return {};
    // Compares the code as read, not the text the page sent.
    if (actual && actual->codigo == invitacion->codigo) {
        return {InvitacionPedida::Que::laMisma, std::nullopt};
    }
    return {InvitacionPedida::Que::nueva, std::move(invitacion)};
}

std::string noSePudoGuardar(const std::string& razon) {
    return "No se pudo guardar la invitación: " + razon;
}

nlohmann::json respuestaDeCodigo(const std::optional<Invitacion>& invitacion) {
    return {{"codigo", invitacion ? nlohmann::json(invitacion->codigo) : nlohmann::json(nullptr)}};
}

nlohmann::json respuestaDeDireccion(const std::string& direccion) {
    return {{"direccion", direccion.empty() ? nlohmann::json(nullptr) : nlohmann::json(direccion)}};
}

nlohmann::json respuestaDeRechazo(const std::optional<std::string>& motivo) {
    return {{"mensaje", motivo ? nlohmann::json(*motivo) : nlohmann::json(nullptr)}};
}

}  // namespace moltrex
