// The least a Qt WebEngine program does to show a page: one view, the host's window size, and
// either one empty dark page or, given an address, that page with the capture it asks for granted
// and sound played without a gesture (as the host does for its own page), and the server's
// certificate taken when its public key is the pin in MOLTREX_PIN (SHA-256 of the DER
// SubjectPublicKeyInfo, base64url), as the host takes its group's. The benchmarks' reference
// for the host.
//
//   MOLTREX_PIN=<pin> ventana_vacia [address]

#include <QApplication>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "conceder_permisos.h"

namespace {

// The pin of the first certificate of the chain, as the invitation writes pins.
QByteArray pinDe(const QWebEngineCertificateError& error) {
    const auto cadena = error.certificateChain();
    if (cadena.isEmpty()) return {};
    return QCryptographicHash::hash(cadena.first().publicKey().toDer(), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QWebEngineView vista;
    vista.resize(480, 720);
    const QStringList argumentos = QApplication::arguments();
    if (argumentos.size() > 1) {
        QWebEnginePage* pagina = vista.page();
        // Voices play without a gesture, as in the host.
        pagina->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        concederPermisos(pagina);
        const QByteArray pin = qgetenv("MOLTREX_PIN");
        QObject::connect(pagina, &QWebEnginePage::certificateError, pagina,
                         [pin](QWebEngineCertificateError error) {
                             if (!pin.isEmpty() && error.isOverridable() && pinDe(error) == pin) {
                                 error.acceptCertificate();
                             } else {
                                 error.rejectCertificate();
                             }
                         });
        vista.load(QUrl(argumentos.at(1)));
    } else {
        vista.setHtml(QStringLiteral(
            "<!doctype html><html><body style=\"background:#121214\"></body></html>"));
    }
    vista.show();
    return QApplication::exec();
}
