/*
 * Builds the main window around a web view that fills it, and turns each request to close it into
 * hiding or minimising.
 */
#include "ventana.h"

#include <QCloseEvent>
#include <QVBoxLayout>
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
    // The view does not take ownership of the page, which must stay alive while the view shows it.
    vista_->setPage(pagina);
    vista_->setAcceptDrops(true);
    filtro_->vigilar(this);
}

VentanaPrincipal::~VentanaPrincipal() = default;

void VentanaPrincipal::closeEvent(QCloseEvent* evento) {
    // Ignoring the event keeps the window open for Qt; without a tray it is minimised, so it stays
    // reachable.
    evento->ignore();
    if (hayBandeja_()) {
        hide();
    } else {
        showMinimized();
    }
}

}  // namespace moltrex
