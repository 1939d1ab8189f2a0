// The two operations of the token service, independent of HTTP: GET /sesiones and GET /token.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/azar.h"
#include "nucleo/cache_compartida.h"
#include "nucleo/claves.h"
#include "nucleo/jwt.h"
#include "nucleo/respuesta.h"
#include "nucleo/resultado.h"
#include "nucleo/twirp.h"

namespace moltrex::servicio {

// LiveKit's room service, as far as the token service needs it.
class ApiDeSalas {
public:
    virtual ~ApiDeSalas() = default;
    // All rooms, or only `soloEsta` (an empty list when it is not open).
    virtual Resultado<std::vector<SalaLiveKit>> listarSalas(
        const std::optional<std::string>& soloEsta) = 0;
    virtual Resultado<std::vector<ParticipanteLiveKit>> listarParticipantes(
        const std::string& sala) = 0;
    virtual Resultado<SalaLiveKit> crearSala(const std::string& sala,
                                             const std::string& metadatos) = 0;
    // Puts a participant out of the room at once (a 404 when it is not there, or the room gone).
    virtual Resultado<bool> quitarParticipante(const std::string& sala,
                                               const std::string& identidad) = 0;
};

using RelojUnix = std::function<std::int64_t()>;  // seconds since the epoch

struct Entorno {
    RelojUnix ahora;
    RelojMonotono monotono;
    FuenteDeAzar azar;
};

inline constexpr std::chrono::milliseconds kVigenciaSesiones{1000};
inline constexpr std::size_t kLargoIdentidad = 12;
inline constexpr int kIntentosDeSalaNueva = 3;

class Servicio {
public:
    Servicio(ApiDeSalas& api, Credenciales credenciales, std::string urlPublica,
             std::chrono::seconds vidaToken, Entorno entorno);

    Respuesta sesiones();
    // `consulta` is the raw query string, without the "?"; `clave` the digest of the key the
    // request came with, which the participant's identity carries (nucleo/identidad.h).
    // With `volver` (an identity sealed for that key, else 403 before LiveKit is asked anything)
    // the token carries that identity again: in an open room the caller's own session under it
    // does not count as their name taken (LiveKit replaces it), and a room LiveKit no longer
    // has (forgotten in a restart) is opened again under its name, the caller as its host.
    Respuesta token(std::string_view consulta, const Resumen& clave);

private:
    Respuesta calcularSesiones();
    Resultado<std::string> abrirSala(const std::string& anfitrion);
    Resultado<std::string> entrarEnSala(const std::string& sala, const std::string& nombre,
                                        const std::optional<std::string>& volver);
    Resultado<bool> estaAbierta(const std::string& sala);
    // `propia`: the identity whose session is the caller's own, not counted.
    Resultado<bool> comprobarNombreLibre(const std::string& sala, const std::string& nombre,
                                         const std::optional<std::string>& propia);

    ApiDeSalas& api_;
    const Credenciales credenciales_;
    const std::string urlPublica_;
    const std::chrono::seconds vidaToken_;
    const Entorno entorno_;
    CacheCompartida<Respuesta> cacheSesiones_;
};

}  // namespace moltrex::servicio
