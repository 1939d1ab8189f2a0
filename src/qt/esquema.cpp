/*
 * Registers the application's URL scheme and answers its requests from documents held in memory. A
 * request passes the origin and method check, then a lookup by path with the current policy, and
 * ends in one reply or one failure. A changed policy applies to the requests that start after it.
 */
#include "esquema.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace moltrex {

void registrarEsquema() {
    QWebEngineUrlScheme esquema(kEsquema);
    esquema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    esquema.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(esquema);
}

bool esOrigenDeLaAplicacion(const QUrl& url) {
    return url.scheme() == QLatin1String(kEsquema) && url.host() == QLatin1String("localhost") &&
           url.port() == -1;
}

ManejadorDeEsquema::ManejadorDeEsquema(std::span<const DocumentoIncrustado> documentos,
                                       QString politica, QObject* padre)
    : QWebEngineUrlSchemeHandler(padre),
      documentos_(documentos),
      politica_(politica.toStdString()) {}

void ManejadorDeEsquema::cambiarPolitica(const QString& politica) {
    politica_ = politica.toStdString();
}

void ManejadorDeEsquema::requestStarted(QWebEngineUrlRequestJob* peticion) {
    if (!esOrigenDeLaAplicacion(peticion->requestUrl()) ||
        peticion->requestMethod() != QByteArrayLiteral("GET")) {
        peticion->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Kept in a variable because the string_view below points into its bytes. The path stays
    // percent-encoded, so "/a%20b" is looked up as written.
    const QByteArray ruta = peticion->requestUrl().path(QUrl::FullyEncoded).toUtf8();
    auto respuesta =
        servirDocumento(documentos_, std::string_view(ruta.constData(), ruta.size()), politica_);
    if (!respuesta) {
        peticion->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* cuerpo = new QBuffer(peticion);  // owned by the request, released with it
    // The buffer gets its own copy, since respuesta ends with this function while the engine may
    // still be reading the body.
    cuerpo->setData(QByteArray::fromStdString(respuesta.valor().contenido));
    cuerpo->open(QIODevice::ReadOnly);
    peticion->reply(QByteArray(respuesta.valor().tipo.data(),
                               static_cast<qsizetype>(respuesta.valor().tipo.size())),
                    cuerpo);
}

}  // namespace moltrex
