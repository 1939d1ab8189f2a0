/*
 * Judges each intercepted request by the policy's options and the page's own origin, then blocks
 * and logs those that do not pass. limitarPerfil puts that check on the profile, cancels downloads
 * and turns engine features off. New options take effect from the next request.
 */
#include "limites.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdio>

namespace moltrex {

LimitesDeLaPagina::LimitesDeLaPagina(OpcionesDePolitica opciones, QString origenPropio,
                                     QObject* padre)
    : QWebEngineUrlRequestInterceptor(padre),
      opciones_(std::move(opciones)),
      origenPropio_(origenPropio.toStdString()) {}

void LimitesDeLaPagina::cambiarOpciones(OpcionesDePolitica opciones) {
    opciones_ = std::move(opciones);
}

void LimitesDeLaPagina::interceptRequest(QWebEngineUrlRequestInfo& peticion) {
    const QUrl url = peticion.requestUrl();
    // port() is -1 when the URL names none, so the check receives -1 and not the scheme's default
    // port.
    const Destino destino{url.scheme().toStdString(), url.host().toStdString(), url.port()};
    if (destinoPermitido(opciones_, origenPropio_, destino)) return;
    peticion.block(true);
    // User info and query stay out of the log, as either can carry a credential.
    std::fprintf(stderr, "moltrex: petición rechazada: %s\n",
                 qPrintable(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
}

void limitarPerfil(QWebEngineProfile& perfil, LimitesDeLaPagina& limites) {
    // The profile does not take ownership, so limites has to live as long as the profile uses it.
    perfil.setUrlRequestInterceptor(&limites);
    QObject::connect(&perfil, &QWebEngineProfile::downloadRequested,
                     [](QWebEngineDownloadRequest* descarga) {
                         std::fprintf(stderr, "moltrex: descarga rechazada: %s\n",
                                      qPrintable(descarga->suggestedFileName()));
                         descarga->cancel();
                     });
    auto* ajustes = perfil.settings();
    ajustes->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    ajustes->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    ajustes->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    ajustes->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    ajustes->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    ajustes->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    // Prefetching would look up the host names of links without a request for the interceptor to
    // judge.
    ajustes->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
}

}  // namespace moltrex
