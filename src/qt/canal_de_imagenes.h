#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace moltrex {

// The way a desktop share's frames reach the page: a WebSocket on the loopback interface that
// takes one connection, from the app's own origin, on a path that is a secret of the current
// document. The bridge's JSON is not made for frames; this carries them as they are.
//
// The page answers each frame once it has used it; a frame is handed only while fewer than
// kEnCamino are unanswered, so a page that falls behind loses frames instead of piling them up.
class CanalDeImagenes : public QObject {
    Q_OBJECT
public:
    static constexpr int kEnCamino = 2;

    explicit CanalDeImagenes(QString origenPermitido, QObject* padre = nullptr);
    ~CanalDeImagenes() override;

    // Starts listening on a free port of 127.0.0.1; false if that cannot be done.
    bool abrir();
    // 0 until open.
    quint16 puerto() const;

    // A new secret, for the document now starting: the connection of the one before, if any,
    // is closed. Gives the address the page connects to ("ws://127.0.0.1:PORT/SECRET").
    QString renovar();
    // The current document's address; empty before the first renewal.
    QString direccion() const;
    // The page's connection ends; the secret stays for the same document's next share.
    void cerrarConexion();

    // Whether a frame would be handed now (safe from any thread).
    bool libre() const;
    // Hands one frame (main thread); dropped when the page is not connected or not keeping up.
    void enviar(const QByteArray& imagen);

private:
    void alConectar();

    QString origenPermitido_;
    std::unique_ptr<QWebSocketServer> servidor_;
    QPointer<QWebSocket> conexion_;
    QByteArray secreto_;
    std::atomic<int> enCamino_{0};
    std::atomic<bool> conectado_{false};
};

}  // namespace moltrex
