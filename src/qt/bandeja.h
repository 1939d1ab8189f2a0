#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QWidget;

namespace moltrex {

// The notification-area icon and its menu: "Mostrar" brings the window back, "Salir" ends
// the process with status 0.
class Bandeja : public QObject {
    Q_OBJECT
public:
    Bandeja(QWidget* ventana, const QIcon& icono);

    static bool disponible();

private:
    void alActivar(QSystemTrayIcon::ActivationReason razon);
    void mostrarVentana();

    QWidget* ventana_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icono_;
};

}  // namespace moltrex
