#pragma once

#include <QSslCertificate>
#include <string>

namespace moltrex {

// SHA-256 of the certificate's public key (its SubjectPublicKeyInfo), base64url without padding:
// what an invitation pins. Empty for a certificate without a key.
std::string pinDeCertificado(const QSslCertificate& certificado);

}  // namespace moltrex
