#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "invitacion.h"

class QTcpServer;

namespace moltrex {

class TunelAlServidor;

// The only way the page reaches the group's server: a plain HTTP gateway on the loopback
// interface that takes the page's requests (the token service's and LiveKit's signalling
// WebSocket, under "/<secreto>/s" and "/<secreto>/l"), makes a TLS connection of its own to the
// invitation's address and port, and sends the request on only once the server's key is the
// invitation's pin. The engine's own trust in authorities never comes into it: a certificate any
// authority vouches for, with another key, gets no byte.
//
// The secret belongs to the current document; the page asks for it through the bridge.
class PasarelaAlServidor : public QObject {
    Q_OBJECT
public:
    // `alRechazar` gets the Spanish reason whenever a server's certificate was refused.
    PasarelaAlServidor(QString origenPermitido, std::function<void(const std::string&)> alRechazar,
                       QObject* padre = nullptr);
    ~PasarelaAlServidor() override;

    // Starts listening on 127.0.0.1 (on `puerto`, or a free one for 0); false if it cannot.
    bool abrir(quint16 puerto = 0);
    // 0 until open.
    quint16 puerto() const;

    // A new secret for the document now starting; every connection of the one before ends.
    void renovar();
    // "http://127.0.0.1:PORT/SECRET" for the current document; empty before the first renewal.
    QString direccion() const;
    // The server to reach from now on (none: every request is refused). No connection made for
    // the previous invitation survives.
    void cambiarInvitacion(std::optional<Invitacion> invitacion);

private:
    void alConectar();
    void cerrarTodo();
    void terminar(std::uint64_t numero);

    QString origenPermitido_;
    std::function<void(const std::string&)> alRechazar_;
    std::unique_ptr<QTcpServer> servidor_;
    QByteArray secreto_;
    std::optional<Invitacion> invitacion_;
    std::uint64_t ultimoTunel_ = 0;
    std::map<std::uint64_t, std::unique_ptr<TunelAlServidor>> tuneles_;
};

}  // namespace moltrex
