/*
 * Accepts loopback connections and gives each one a numbered tunnel, built from the secret, origin
 * and invitation current at that moment. A connection is aborted unless both a secret and an
 * invitation are set and fewer than 32 tunnels are open. Replacing the secret or the invitation
 * first ends the open tunnels, so none outlasts the values it was built from.
 */
#include "pasarela_al_servidor.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "secreto_nuevo.h"
#include "tunel_al_servidor.h"

namespace moltrex {

namespace {

// More than the page ever has open at once (a list, a token, a call's signalling).
constexpr std::size_t kTunelesMaximos = 32;

}  // namespace

PasarelaAlServidor::PasarelaAlServidor(QString origenPermitido,
                                       std::function<void(const std::string&)> alRechazar,
                                       QObject* padre)
    : QObject(padre),
      origenPermitido_(std::move(origenPermitido)),
      alRechazar_(std::move(alRechazar)),
      servidor_(std::make_unique<QTcpServer>()) {
    connect(servidor_.get(), &QTcpServer::newConnection, this, &PasarelaAlServidor::alConectar);
}

PasarelaAlServidor::~PasarelaAlServidor() {
    // Listening stops first, so no tunnel can join while the others are being aborted.
    servidor_->close();
    cerrarTodo();
}

bool PasarelaAlServidor::abrir(quint16 puerto) {
    return servidor_->listen(QHostAddress::LocalHost, puerto);
}

quint16 PasarelaAlServidor::puerto() const { return servidor_->serverPort(); }

void PasarelaAlServidor::renovar() {
    cerrarTodo();
    secreto_ = secretoNuevo();
}

QString PasarelaAlServidor::direccion() const {
    // Also empty when not listening, so an address with port 0 is never handed out.
    if (secreto_.isEmpty() || !servidor_->isListening()) return {};
    return QStringLiteral("http://127.0.0.1:%1/%2")
        .arg(puerto())
        .arg(QString::fromLatin1(secreto_));
}

void PasarelaAlServidor::cambiarInvitacion(std::optional<Invitacion> invitacion) {
    cerrarTodo();
    invitacion_ = std::move(invitacion);
}

void PasarelaAlServidor::cerrarTodo() {
    // Taken out first: an aborted tunnel reports its end into the map being emptied.
    auto tuneles = std::move(tuneles_);
    // A moved-from map is valid but not guaranteed to be empty.
    tuneles_.clear();
    for (auto& [clave, tunel] : tuneles) tunel->abortar();
}

// Erasing a number that cerrarTodo already took out does nothing, and the queued call is dropped
// if the gateway is destroyed first.
void PasarelaAlServidor::terminar(std::uint64_t numero) {
    // From the event loop: the tunnel is still running the code that reported its end.
    QMetaObject::invokeMethod(
        this, [this, numero] { tuneles_.erase(numero); }, Qt::QueuedConnection);
}

void PasarelaAlServidor::alConectar() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* nueva = servidor_->nextPendingConnection()) {
        std::unique_ptr<QTcpSocket> conexion(nueva);
        // The server is the socket's parent; left so, both it and the unique_ptr would own the
        // socket.
        conexion->setParent(nullptr);
        if (!invitacion_ || secreto_.isEmpty() || tuneles_.size() >= kTunelesMaximos) {
            conexion->abort();
            continue;
        }
        // Numbers only grow, so an erase still queued for an ended tunnel cannot remove a newer
        // one.
        const std::uint64_t numero = ++ultimoTunel_;
        TunelAlServidor::Ajustes ajustes{secreto_, origenPermitido_, *invitacion_, alRechazar_,
                                         [this, numero] { terminar(numero); }};
        auto tunel = std::make_unique<TunelAlServidor>(std::move(conexion), std::move(ajustes));
        // The map holds a pointer, so this reference stays good after the move. The tunnel is
        // stored before it starts so that cerrarTodo can reach it from its first step.
        TunelAlServidor& recien = *tunel;
        tuneles_.emplace(numero, std::move(tunel));
        recien.empezar();
    }
}

}  // namespace moltrex
