/*
 * Decides whether to accept a server's certificate by comparing it with the invitation. The checks
 * run in order, invitation present, then address and port, then pin, and the first that fails
 * supplies the message.
 */
#include "certificado.h"

#include "mayusculas.h"

namespace moltrex {

namespace {

DecisionDeCertificado rechazar(std::string motivo) { return {false, std::move(motivo)}; }

}  // namespace

DecisionDeCertificado decidirCertificado(const std::optional<Invitacion>& invitacion,
                                         const CertificadoEnDuda& certificado) {
    if (!invitacion) {
        return rechazar("No hay invitación del grupo: no se puede comprobar el servidor.");
    }
    const bool puertoDelGrupo =
        certificado.puerto == kPuertoDelServicio || certificado.puerto == kPuertoDeLiveKit;
    if (!igualesSinMayusculas(certificado.host, invitacion->hostSinCorchetes()) ||
        !puertoDelGrupo) {
        return rechazar("Se rechazó el certificado de " + certificado.host + ":" +
                        std::to_string(certificado.puerto) + ": no es el servidor de tu grupo.");
    }
    // Compared byte for byte, unlike the host, because upper and lower case are different digits
    // in base64url.
    if (certificado.pinDelServidor != invitacion->pin) {
        return rechazar(
            "El servidor no es el de tu grupo: su certificado no coincide con la invitación.");
    }
    return {true, {}};
}

}  // namespace moltrex
