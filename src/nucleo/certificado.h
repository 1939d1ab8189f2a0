#pragma once

#include <optional>
#include <string>

#include "invitacion.h"

namespace moltrex {

// The certificate a server showed on a connection the host made to it.
struct CertificadoEnDuda {
    std::string host;  // as Qt's URL gives it (an IPv6 address without brackets)
    int puerto = -1;
    std::string pinDelServidor;  // SHA-256 of the leaf's public key (SPKI), base64url
};

struct DecisionDeCertificado {
    bool aceptar = false;
    std::string motivo;  // why it was refused, in the user's words; empty when accepted
};

// The group's own server is the only one whose certificate the host accepts: the invitation's
// address, one of its two ports, and the invitation's pin, whatever any authority says of it.
// Everything else is refused.
DecisionDeCertificado decidirCertificado(const std::optional<Invitacion>& invitacion,
                                         const CertificadoEnDuda& certificado);

}  // namespace moltrex
