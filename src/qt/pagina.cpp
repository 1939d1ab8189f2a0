#include "pagina.h"

#include <QTimer>
#include <chrono>
#include <cstdio>

#include "memoria.h"

namespace moltrex {

PaginaPrincipal::PaginaPrincipal(QWebEngineProfile* perfil, QUrl origenPermitido, QObject* padre)
    : QWebEnginePage(perfil, padre),
      origenPermitido_(std::move(origenPermitido)),
      mostrarConsola_(qEnvironmentVariableIsSet("MOLTREX_CONSOLA")) {
    conectarPermisos();
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            &PaginaPrincipal::alTerminarElProceso);
    // Once a document has loaded and drawn its first screen, what the engine and the host
    // freed meanwhile goes back to the system.
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) {
        using namespace std::chrono_literals;
        QTimer::singleShot(5s, this, devolverMemoriaLibre);
    });
}

void PaginaPrincipal::abrir(QUrl documento) {
    documento_ = std::move(documento);
    load(documento_);
}

void PaginaPrincipal::alTerminarElProceso(RenderProcessTerminationStatus estado, int codigo) {
    FinDelProceso fin = FinDelProceso::ConError;
    switch (estado) {
        case NormalTerminationStatus:
            fin = FinDelProceso::Normal;
            break;
        case AbnormalTerminationStatus:
            fin = FinDelProceso::ConError;
            break;
        case CrashedTerminationStatus:
            fin = FinDelProceso::Caida;
            break;
        case KilledTerminationStatus:
            fin = FinDelProceso::Matado;
            break;
    }
    const auto espera = recargas_.alTerminar(RecargasDeLaPagina::Reloj::now());
    std::fprintf(stderr, "%s\n", avisoDeFinDelProceso(fin, codigo, espera).c_str());
    std::fflush(stderr);
    emit documentoPerdido();
    // Loaded from the event loop, once the engine has finished with the ended process.
    QTimer::singleShot(espera, this, [this] { load(documento_); });
}

bool PaginaPrincipal::esPropio(const QUrl& url) const {
    return url.scheme() == origenPermitido_.scheme() && url.host() == origenPermitido_.host() &&
           url.port() == origenPermitido_.port();
}

bool PaginaPrincipal::acceptNavigationRequest(const QUrl& url, NavigationType, bool principal) {
    // Subframes are held to the same origin as the page: nothing else is ever shown.
    (void)principal;
    return esPropio(url);
}

QWebEnginePage* PaginaPrincipal::createWindow(WebWindowType) { return nullptr; }

void PaginaPrincipal::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                               const QString& mensaje, int linea,
                                               const QString& origen) {
    if (!mostrarConsola_) return;
    std::fprintf(stderr, "consola: %s:%d: %s\n", qPrintable(origen), linea, qPrintable(mensaje));
}

}  // namespace moltrex
