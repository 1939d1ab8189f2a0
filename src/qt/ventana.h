#pragma once

#include <QWidget>
#include <functional>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineFullScreenRequest;
class QShortcut;

namespace moltrex {

class FiltroDeEntrada;

// The window `main`: its whole client area is the web view. A close request hides it, or
// minimises it where there is no notification area to bring it back from.
class VentanaPrincipal : public QWidget {
    Q_OBJECT
public:
    VentanaPrincipal(QWebEnginePage* pagina, std::function<bool()> hayBandeja);
    ~VentanaPrincipal() override;

    QWebEngineView* vista() const { return vista_; }

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    // The page's full-screen requests: the window goes full screen, and comes back to exactly
    // where and how large it was.
    void alPedirPantallaCompleta(QWebEngineFullScreenRequest peticion);

    QWebEngineView* vista_;  // child widget, owned through Qt's parent
    QByteArray geometriaPrevia_;
    QShortcut* salirDePantallaCompleta_;  // child, owned through Qt's parent
    FiltroDeEntrada* filtro_;
    std::function<bool()> hayBandeja_;
};

}  // namespace moltrex
