#pragma once

#include <QWebEnginePage>

#include "recarga.h"

namespace moltrex {

// The page of the window `main`: it stays on the application origin, opens no other window,
// and is the only one granted the microphone and screen capture. When its render process ends
// it says so on standard error and loads its document again.
class PaginaPrincipal : public QWebEnginePage {
    Q_OBJECT
public:
    PaginaPrincipal(QWebEngineProfile* perfil, QUrl origenPermitido, QObject* padre = nullptr);

    // Loads the document, and loads it again each time the render process ends.
    void abrir(QUrl documento);
    [[nodiscard]] const QUrl& documento() const { return documento_; }

signals:
    // The render process ended: whatever the old document asked of the host is gone with it.
    void documentoPerdido();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;
    QWebEnginePage* createWindow(WebWindowType tipo) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel nivel, const QString& mensaje,
                                  int linea, const QString& origen) override;

private:
    // Grants the microphone and screen capture to the page's own origin and nothing else; one
    // form per Qt release (permisos_qt6_4.cpp, permisos_qt6_8.cpp), chosen by CMake.
    void conectarPermisos();
    void alTerminarElProceso(RenderProcessTerminationStatus estado, int codigo);
    bool esPropio(const QUrl& url) const;

    QUrl origenPermitido_;
    QUrl documento_;
    RecargasDeLaPagina recargas_;
    bool mostrarConsola_;
};

}  // namespace moltrex
