#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "invitacion.h"
#include "moltrex/resultado.h"
#include "politica.h"

namespace moltrex {

// The rules of the group's server that need no Qt: what the page's policy opens for it, which
// invitation a command stores, the last certificate refused, and what the page's commands about
// them answer. The host's server object (qt/servidor_del_grupo) runs them.

// The page's policy options: the gateway's port only while there is an invitation, else the page
// reaches no server at all.
OpcionesDePolitica opcionesDePolitica(bool desarrollo, const std::optional<Invitacion>& invitacion,
                                      int puertoDeImagenes, int puertoDeLaPasarela);

// The host's last refusal of a server certificate, kept a few seconds for the page to ask why
// its request failed.
class UltimoRechazo {
public:
    using Reloj = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kVigencia{10};

    void anotar(std::string motivo, Reloj::time_point cuando);
    [[nodiscard]] std::optional<std::string> reciente(Reloj::time_point ahora) const;

private:
    std::string motivo_;
    std::optional<Reloj::time_point> cuando_;
};

// What `guardar_invitacion` is to do with its arguments ({"codigo": "..."}) while `actual` is
// the invitation held: refuse them (not an invitation), nothing (the same one, which succeeds),
// or store and go to the new server.
struct InvitacionPedida {
    enum class Que { invalida, laMisma, nueva };
    Que que = Que::invalida;
    std::optional<Invitacion> nueva{};
};
InvitacionPedida invitacionPedida(const std::optional<Invitacion>& actual,
                                  const nlohmann::json& argumentos);

// The page's refusal of an invalid invitation, and of one that could not be stored.
inline constexpr const char* kInvitacionNoValida = "La invitación no es válida.";
std::string noSePudoGuardar(const std::string& razon);

// The answers of `leer_invitacion` ({"codigo": the code or null}), `pasarela_al_servidor`
// ({"direccion": the gateway's address or null while it has none}) and
// `rechazo_de_certificado` ({"mensaje": the recent refusal's reason or null}).
nlohmann::json respuestaDeCodigo(const std::optional<Invitacion>& invitacion);
nlohmann::json respuestaDeDireccion(const std::string& direccion);
nlohmann::json respuestaDeRechazo(const std::optional<std::string>& motivo);

}  // namespace moltrex
