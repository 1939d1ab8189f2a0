// LiveKit's room service reached over HTTP (Twirp JSON), each call signed with a fresh
// short-lived admin token.
#pragma once

#include <string>

#include "nucleo/jwt.h"
#include "nucleo/servicio.h"

namespace moltrex::servicio {

// The HTTP implementation of ApiDeSalas. Its members are fixed at construction, and each operation
// blocks the calling thread until LiveKit answers or a timeout ends the wait.
class ClienteLiveKit final : public ApiDeSalas {
public:
    ClienteLiveKit(std::string urlApi, Credenciales credenciales, RelojUnix ahora);

    Resultado<std::vector<SalaLiveKit>> listarSalas(
        const std::optional<std::string>& soloEsta) override;
    Resultado<std::vector<ParticipanteLiveKit>> listarParticipantes(
        const std::string& sala) override;
    Resultado<SalaLiveKit> crearSala(const std::string& sala,
                                     const std::string& metadatos) override;
    Resultado<bool> quitarParticipante(const std::string& sala,
                                       const std::string& identidad) override;

private:
    // Returns the raw body of a 200, still to be parsed, or the Fallo that the public method
    // passes on unchanged.
    Resultado<std::string> llamar(std::string_view metodo, const std::string& cuerpo,
                                  PermisoDeVideo permiso);

    const std::string urlApi_;
    // The key travels as the token's issuer; the secret only signs.
    const Credenciales credenciales_;
    const RelojUnix ahora_;
};

}  // namespace moltrex::servicio
