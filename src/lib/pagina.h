#pragma once

#include <QWebEnginePage>

namespace moltrex {

// The page of the window `main`: it stays on the application origin, opens no other window,
// and is the only one granted the microphone and screen capture.
class PaginaPrincipal : public QWebEnginePage {
    Q_OBJECT
public:
    PaginaPrincipal(QWebEngineProfile* perfil, QUrl origenPermitido, QObject* padre = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool principal) override;
    QWebEnginePage* createWindow(WebWindowType tipo) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel nivel, const QString& mensaje,
                                  int linea, const QString& origen) override;

private:
    void decidirPermiso(const QUrl& origen, Feature permiso);
    bool esPropio(const QUrl& url) const;

    QUrl origenPermitido_;
    bool mostrarConsola_;
};

}  // namespace moltrex
