/*
 * Translates an engine certificate error into the plain values decidirCertificado compares,
 * hashing the leaf's public key into a pin.
 */
#include "certificado_qt.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>

namespace moltrex {

CertificadoEnDuda certificadoEnDuda(const QWebEngineCertificateError& error) {
    CertificadoEnDuda enDuda;
    enDuda.host = error.url().host().toStdString();
    enDuda.puerto = error.url().port();
    enDuda.anulable = error.isOverridable();
    const auto cadena = error.certificateChain();
    // The leaf comes first in the chain; without a chain or a key the pin stays empty.
    if (!cadena.isEmpty()) {
        // A public key in DER is its SubjectPublicKeyInfo, what the pin is taken over.
        const QByteArray clavePublica = cadena.first().publicKey().toDer();
        if (!clavePublica.isEmpty()) {
            // Unpadded base64url turns the 32 bytes into 43 characters, the invitation's own form.
            enDuda.pinDelServidor =
                QCryptographicHash::hash(clavePublica, QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                    .toStdString();
        }
    }
    return enDuda;
}

}  // namespace moltrex
