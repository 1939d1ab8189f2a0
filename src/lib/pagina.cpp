/*
 * Keeps a web page locked to one origin. Navigation and capture requests go through the same
 * origin comparison; permission requests arrive by a signal connected in the constructor and are
 * answered at once. Console messages reach stderr only if an environment variable was set when the
 * page was built.
 */
#include "pagina.h"

#include <cstdio>

namespace moltrex {

PaginaPrincipal::PaginaPrincipal(QWebEngineProfile* perfil, QUrl origenPermitido, QObject* padre)
    : QWebEnginePage(perfil, padre),
      origenPermitido_(std::move(origenPermitido)),
      mostrarConsola_(qEnvironmentVariableIsSet("MOLTREX_CONSOLA")) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            &PaginaPrincipal::decidirPermiso);
}

// QUrl::port() gives -1 when the URL names no port, so an explicit :443 does not match an allowed
// origin written without one.
bool PaginaPrincipal::esPropio(const QUrl& url) const {
    return url.scheme() == origenPermitido_.scheme() && url.host() == origenPermitido_.host() &&
           url.port() == origenPermitido_.port();
}

bool PaginaPrincipal::acceptNavigationRequest(const QUrl& url, NavigationType, bool principal) {
    // Subframes are held to the same origin as the page: nothing else is ever shown.
    (void)principal;
    return esPropio(url);
}

// A null page makes the engine drop the request for a new window.
QWebEnginePage* PaginaPrincipal::createWindow(WebWindowType) { return nullptr; }

void PaginaPrincipal::decidirPermiso(const QUrl& origen, Feature permiso) {
    const bool captura = permiso == MediaAudioCapture || permiso == MediaVideoCapture ||
                         permiso == MediaAudioVideoCapture || permiso == DesktopVideoCapture ||
                         permiso == DesktopAudioVideoCapture;
    const bool concedido = captura && esPropio(origen);
    // Denials are sent explicitly too, so no request is left pending.
    setFeaturePermission(origen, permiso,
                         concedido ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void PaginaPrincipal::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                               const QString& mensaje, int linea,
                                               const QString& origen) {
    if (!mostrarConsola_) return;
    std::fprintf(stderr, "consola: %s:%d: %s\n", qPrintable(origen), linea, qPrintable(mensaje));
}

}  // namespace moltrex
