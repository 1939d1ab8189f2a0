#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "invitacion.h"

class QSslSocket;
class QTcpSocket;

namespace moltrex {

// One request of the page on its way to the group's server: the page's connection to the
// gateway, then the host's own TLS connection to the server. The page's bytes wait until the
// request head is read and rewritten and the server has shown the invitation's key; from then
// on each side's bytes go to the other as they come, until either side ends.
class TunelAlServidor : public QObject {
    Q_OBJECT
public:
    struct Ajustes {
        QByteArray secreto;
        QString origenPermitido;
        Invitacion invitacion;
        std::function<void(const std::string&)> alRechazar;  // a certificate was refused
        std::function<void()> alTerminar;                    // both connections are over
    };

    TunelAlServidor(std::unique_ptr<QTcpSocket> pagina, Ajustes ajustes);
    ~TunelAlServidor() override;

    // Reads what the page has sent so far, and goes on from there.
    void empezar();

    // Ends both connections at once, with nothing more sent.
    void abortar();

private:
    enum class Fase { LeyendoLaPeticion, Conectando, Unidos, Terminado };

    void alLeerDeLaPagina();
    void alCifrar();
    void responderYCerrar(const char* estado, const QByteArray& frase = {});
    void terminarCuandoAcaben();
    void avisarDelFin();

    Ajustes ajustes_;
    std::unique_ptr<QTcpSocket> pagina_;
    std::unique_ptr<QSslSocket> servidor_;
    QByteArray pendiente_;  // the page's bytes not yet sent on
    QString hostDelServidor_;
    int puertoDelServidor_ = 0;
    Fase fase_ = Fase::LeyendoLaPeticion;
    QTimer plazo_;  // for the request head and the server's handshake
};

}  // namespace moltrex
