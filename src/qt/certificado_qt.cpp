#include "certificado_qt.h"

#include <QCryptographicHash>
#include <QSslKey>

namespace moltrex {

std::string pinDeCertificado(const QSslCertificate& certificado) {
    // A public key in DER is its SubjectPublicKeyInfo, what the pin is taken over.
    const QByteArray clavePublica = certificado.publicKey().toDer();
    if (clavePublica.isEmpty()) return {};
    return QCryptographicHash::hash(clavePublica, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

}  // namespace moltrex
