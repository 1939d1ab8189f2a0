/*
 * Admits a WebSocket client whose origin and secret path match while no other is connected, then
 * sends it binary frames as long as few are unanswered. renovar has to run before a client can
 * enter, since an empty secret refuses everyone. The counter and the connected flag are atomics so
 * that libre can be asked from another thread; the socket itself is used on this object's thread.
 */
#include "canal_de_imagenes.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <string_view>

#include "secreto_nuevo.h"
#include "tiempo_constante.h"

namespace moltrex {

CanalDeImagenes::CanalDeImagenes(QString origenPermitido, QObject* padre)
    : QObject(padre),
      origenPermitido_(std::move(origenPermitido)),
      servidor_(std::make_unique<QWebSocketServer>(QStringLiteral("moltrex"),
                                                   QWebSocketServer::NonSecureMode)) {
    // One connection at a time; the others wait in no queue.
    servidor_->setMaxPendingConnections(1);
    connect(servidor_.get(), &QWebSocketServer::newConnection, this, &CanalDeImagenes::alConectar);
}

CanalDeImagenes::~CanalDeImagenes() {
    cerrarConexion();
    servidor_->close();
}

bool CanalDeImagenes::abrir() { return servidor_->listen(QHostAddress::LocalHost, 0); }

quint16 CanalDeImagenes::puerto() const { return servidor_->serverPort(); }

QString CanalDeImagenes::renovar() {
    cerrarConexion();
    secreto_ = secretoNuevo();
    return direccion();
}

QString CanalDeImagenes::direccion() const {
    // Empty while not listening as well, so an address with port 0 is never given out.
    if (secreto_.isEmpty() || !servidor_->isListening()) return {};
    return QStringLiteral("ws://127.0.0.1:%1/%2").arg(puerto()).arg(QString::fromLatin1(secreto_));
}

void CanalDeImagenes::cerrarConexion() {
    // Cleared first, so libre refuses frames from here on.
    conectado_ = false;
    enCamino_ = 0;
    if (conexion_) {
        // Keeps the disconnected handler from running during close, which is why the deletion is
        // scheduled here.
        conexion_->disconnect(this);
        conexion_->close();
        conexion_->deleteLater();
    }
    conexion_.clear();
}

bool CanalDeImagenes::libre() const { return conectado_ && enCamino_ < kEnCamino; }

void CanalDeImagenes::enviar(const QByteArray& imagen) {
    if (!conexion_ || !libre()) return;
    ++enCamino_;
    conexion_->sendBinaryMessage(imagen);
}

void CanalDeImagenes::alConectar() {
    while (auto* nueva = servidor_->nextPendingConnection()) {
        const QByteArray ruta = nueva->requestUrl().path().toLatin1();
        const bool valida =
            !secreto_.isEmpty() && nueva->origin() == origenPermitido_ &&
            igualesEnTiempoConstante(std::string_view(ruta), std::string_view("/" + secreto_));
        if (!valida || conexion_) {
            std::fprintf(stderr, "moltrex: canal de imágenes: conexión rechazada (origen %s)\n",
                         qPrintable(nueva->origin()));
            std::fflush(stderr);
            nueva->close(QWebSocketProtocol::CloseCodePolicyViolated);
            nueva->deleteLater();
            continue;
        }
        conexion_ = nueva;
        enCamino_ = 0;
        conectado_ = true;
        connect(nueva, &QWebSocket::textMessageReceived, this, [this](const QString&) {
            // Any text message counts as one answer. With 2 frames unanswered libre is false; one
            // answer lowers the count to 1 and another frame may go.
            if (enCamino_ > 0) --enCamino_;
        });
        connect(nueva, &QWebSocket::disconnected, this, [this, nueva] {
            // A late signal from an older socket must not clear the state of a newer one.
            if (conexion_ == nueva) {
                conectado_ = false;
                conexion_.clear();
            }
            nueva->deleteLater();
        });
    }
}

}  // namespace moltrex
