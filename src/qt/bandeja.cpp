#include "bandeja.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace moltrex {

Bandeja::Bandeja(QWidget* ventana, const QIcon& icono)
    : ventana_(ventana),
      menu_(std::make_unique<QMenu>()),
      icono_(std::make_unique<QSystemTrayIcon>()) {
    QAction* mostrar = menu_->addAction(QStringLiteral("Mostrar"));
    mostrar->setObjectName(QStringLiteral("show"));
    QAction* salir = menu_->addAction(QStringLiteral("Salir"));
    salir->setObjectName(QStringLiteral("quit"));
    connect(mostrar, &QAction::triggered, this, &Bandeja::mostrarVentana);
    connect(salir, &QAction::triggered, this, [] { QCoreApplication::exit(0); });

    icono_->setToolTip(QStringLiteral("moltrex"));
    if (!icono.isNull()) icono_->setIcon(icono);
    icono_->setContextMenu(menu_.get());
    connect(icono_.get(), &QSystemTrayIcon::activated, this, &Bandeja::alActivar);
    icono_->show();
}

bool Bandeja::disponible() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void Bandeja::alActivar(QSystemTrayIcon::ActivationReason razon) {
    // The right button opens the menu by itself; the left one opens the same menu, with its
    // bottom edge at the pointer.
    if (razon != QSystemTrayIcon::Trigger) return;
    const QPoint puntero = QCursor::pos();
    menu_->popup(puntero - QPoint(0, menu_->sizeHint().height()));
    menu_->activateWindow();
}

void Bandeja::mostrarVentana() {
    // Show and focus only: a window the user minimised stays minimised.
    ventana_->show();
    ventana_->raise();
    ventana_->activateWindow();
}

}  // namespace moltrex
