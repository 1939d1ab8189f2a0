/*
 * Shows the page in a window that a close request never destroys. Full screen starts with the
 * page's request: the window saves its geometry, follows, and restores it on the way out. Escape
 * only asks the page to leave, so the window changes back through that same request path.
 */
#include "ventana.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "filtro_de_entrada.h"

namespace moltrex {

VentanaPrincipal::VentanaPrincipal(QWebEnginePage* pagina, std::function<bool()> hayBandeja)
    : vista_(new QWebEngineView(this)),
      filtro_(new FiltroDeEntrada(this)),
      hayBandeja_(std::move(hayBandeja)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("moltrex"));
    setMinimumSize(380, 560);
    resize(480, 720);
    setAcceptDrops(true);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->addWidget(vista_);
    vista_->setPage(pagina);
    vista_->setAcceptDrops(true);
    // The engine's own menu offers Back, Reload, Save and View source: none of it belongs here.
    // The page still gets its contextmenu events.
    vista_->setContextMenuPolicy(Qt::NoContextMenu);
    filtro_->vigilar(this);
    connect(pagina, &QWebEnginePage::fullScreenRequested, this,
            &VentanaPrincipal::alPedirPantallaCompleta);
    // The engine leaves full screen on Escape only when it is told to.
    salirDePantallaCompleta_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Enabled only during full screen; otherwise the shortcut would take Escape away from the
    // page.
    salirDePantallaCompleta_->setEnabled(false);
    connect(salirDePantallaCompleta_, &QShortcut::activated, this,
            [pagina] { pagina->triggerAction(QWebEnginePage::ExitFullScreen); });
}

void VentanaPrincipal::alPedirPantallaCompleta(QWebEngineFullScreenRequest peticion) {
    // The window is already as requested. Going on would, for a repeated entry, overwrite
    // geometriaPrevia_ with the full-screen geometry.
    if (peticion.toggleOn() == isFullScreen()) {
        peticion.accept();
        return;
    }
    peticion.accept();
    salirDePantallaCompleta_->setEnabled(peticion.toggleOn());
    if (peticion.toggleOn()) {
        geometriaPrevia_ = saveGeometry();
        showFullScreen();
    } else {
        showNormal();
        restoreGeometry(geometriaPrevia_);
    }
}

VentanaPrincipal::~VentanaPrincipal() = default;

void VentanaPrincipal::closeEvent(QCloseEvent* evento) {
    evento->ignore();
    // Asked at each close, so the answer may change while the program runs. hayBandeja_ must hold
    // a callable, since an empty std::function throws here.
    if (hayBandeja_()) {
        hide();
    } else {
        showMinimized();
    }
}

}  // namespace moltrex
