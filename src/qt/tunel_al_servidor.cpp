/*
 * Carries one request from the page's socket to the group's server over TLS, with fase_ deciding
 * what each socket event means. alLeerDeLaPagina gathers bytes in pendiente_ until the head is
 * complete, rewrites it and starts the connection. alCifrar then checks the server's key and
 * releases pendiente_, after which bytes are copied both ways as they arrive. abortar cuts both
 * sides at once, while an orderly end waits in terminarCuandoAcaben for both sockets to close;
 * either way avisarDelFin reports it.
 */
#include "tunel_al_servidor.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "cabecera_de_la_pasarela.h"
#include "certificado.h"
#include "certificado_qt.h"

namespace moltrex {

namespace {

using namespace std::chrono_literals;

// The page's request head and the server's TLS handshake each get this long.
constexpr auto kPlazo = 15s;
// What the page may send past its request head before the server is reached.
constexpr qsizetype kPendienteMaximo = 1024 * 1024;

}  // namespace

TunelAlServidor::TunelAlServidor(std::unique_ptr<QTcpSocket> pagina, Ajustes ajustes)
    : ajustes_(std::move(ajustes)), pagina_(std::move(pagina)) {
    plazo_.setSingleShot(true);
    connect(&plazo_, &QTimer::timeout, this, &TunelAlServidor::abortar);
    // Started once and stopped when both sides are joined or the tunnel ends, so a head that takes
    // 10 s to arrive leaves 5 s for the connection and handshake.
    plazo_.start(kPlazo);
    // Small messages both ways (signalling): each goes at once, not held for the next.
    pagina_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(pagina_.get(), &QTcpSocket::readyRead, this, &TunelAlServidor::alLeerDeLaPagina);
    connect(pagina_.get(), &QTcpSocket::disconnected, this, [this] {
        // disconnectFromHost still sends what was already written to the server. In Terminado the
        // page's socket has just finished closing, for instance after an answer from
        // responderYCerrar, and only the end is left to report.
        if (fase_ == Fase::Unidos) {
            servidor_->disconnectFromHost();
        } else if (fase_ != Fase::Terminado) {
            abortar();
            return;
        }
        terminarCuandoAcaben();
    });
}

// Bytes that arrived before the constructor connected readyRead may not raise it again, so they
// are read now.
void TunelAlServidor::empezar() { alLeerDeLaPagina(); }

TunelAlServidor::~TunelAlServidor() {
    // Their signals go nowhere once this is gone.
    if (servidor_) servidor_->disconnect(this);
    pagina_->disconnect(this);
}

void TunelAlServidor::abortar() {
    if (fase_ == Fase::Terminado) return;
    // Set before the sockets are touched: aborting them emits disconnected, and the server's
    // handler calls abortar again, which then returns at the guard above.
    fase_ = Fase::Terminado;
    plazo_.stop();
    if (servidor_) servidor_->abort();
    pagina_->abort();
    avisarDelFin();
}

// May be reached twice for one ending: pagina_->abort() emits disconnected, whose handler gets
// here before abortar's own call does. The callback is taken out and the member cleared before
// calling it, so it runs once.
void TunelAlServidor::avisarDelFin() {
    if (!ajustes_.alTerminar) return;
    auto alTerminar = std::move(ajustes_.alTerminar);
    ajustes_.alTerminar = nullptr;
    alTerminar();
}

void TunelAlServidor::responderYCerrar(const char* estado, const QByteArray& frase) {
    QByteArray respuesta = QByteArray("HTTP/1.1 ") + estado + "\r\nConnection: close\r\n";
    if (!frase.isEmpty()) {
        // Said by the gateway to the page, which reads it as it reads the server's refusals.
        respuesta += "Content-Type: text/plain; charset=utf-8\r\nAccess-Control-Allow-Origin: " +
                     ajustes_.origenPermitido.toUtf8() + "\r\nVary: Origin\r\n";
    }
    // size() counts bytes, as Content-Length requires, so an accented letter in UTF-8 counts as
    // two. Without a phrase the length is 0.
    respuesta += "Content-Length: " + QByteArray::number(frase.size()) + "\r\n\r\n" + frase;
    pagina_->write(respuesta);
    // Closes only after the answer has been written out, which abort() would discard. The end is
    // then normally reported from the disconnected handler.
    pagina_->disconnectFromHost();
    fase_ = Fase::Terminado;
    plazo_.stop();
    terminarCuandoAcaben();
}

void TunelAlServidor::alLeerDeLaPagina() {
    if (fase_ == Fase::Terminado) return;
    pendiente_ += pagina_->readAll();
    if (fase_ == Fase::Unidos) {
        servidor_->write(pendiente_);
        pendiente_.clear();
        return;
    }
    if (fase_ == Fase::Conectando) {
        if (pendiente_.size() > kPendienteMaximo) abortar();
        return;
    }
    const std::string_view datos(pendiente_.constData(), static_cast<size_t>(pendiente_.size()));
    const auto fin = finDeLaCabecera(datos);
    // Once the end is found only the head is measured, not the body bytes behind it. Until then
    // everything received counts, so a head that never ends cannot grow without limit.
    if (fin ? *fin > kCabeceraMaxima : datos.size() > kCabeceraMaxima) {
        responderYCerrar("431 Request Header Fields Too Large",
                         "La petición es demasiado larga: prueba con un nombre más corto.");
        return;
    }
    if (!fin) return;
    const auto peticion =
        peticionParaElServidor(datos.substr(0, *fin),
                               std::string_view(ajustes_.secreto.constData(),
                                                static_cast<size_t>(ajustes_.secreto.size())),
                               ajustes_.origenPermitido.toStdString(), ajustes_.invitacion.host);
    if (!peticion) {
        std::fprintf(stderr, "moltrex: pasarela: petición rechazada\n");
        std::fflush(stderr);
        responderYCerrar("403 Forbidden");
        return;
    }
    // Body bytes that came with the head are kept behind the rewritten one: of 340 bytes with a
    // 300-byte head, the last 40 follow it. datos points into the old buffer and must not be used
    // from here on.
    pendiente_ = QByteArray::fromStdString(peticion->cabecera) +
                 pendiente_.mid(static_cast<qsizetype>(*fin));
    fase_ = Fase::Conectando;
    // The socket takes an IPv6 address bare, ::1 rather than [::1].
    hostDelServidor_ = QString::fromStdString(ajustes_.invitacion.hostSinCorchetes());
    puertoDelServidor_ =
        peticion->servidor == ServidorDeLaPasarela::LiveKit ? kPuertoDeLiveKit : kPuertoDelServicio;

    servidor_ = std::make_unique<QSslSocket>();
    QSslConfiguration configuracion = QSslConfiguration::defaultConfiguration();
    // No authority decides here: the key is compared with the pin once the handshake is done,
    // before a byte of the page's goes out.
    configuracion.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuracion.setProtocol(QSsl::TlsV1_2OrLater);
    servidor_->setSslConfiguration(configuracion);
    connect(servidor_.get(), &QSslSocket::encrypted, this, &TunelAlServidor::alCifrar);
    connect(servidor_.get(), &QSslSocket::readyRead, this, [this] {
        // Nothing is read in other phases, so no byte from the server reaches the page before its
        // key is accepted.
        if (fase_ == Fase::Unidos) pagina_->write(servidor_->readAll());
    });
    connect(servidor_.get(), &QSslSocket::disconnected, this, [this] {
        if (fase_ != Fase::Unidos) {
            abortar();
            return;
        }
        // Takes what is left in the server's buffer before closing, or the tail of a reply could
        // be lost.
        pagina_->write(servidor_->readAll());
        pagina_->disconnectFromHost();
        terminarCuandoAcaben();
    });
    connect(servidor_.get(), &QSslSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) {
                // Before the server is trusted, any failure ends the page's request with no answer,
                // as an unreachable server would; afterwards the server's closing is the usual end.
                if (fase_ != Fase::Unidos) abortar();
            });
    connect(servidor_.get(), &QSslSocket::connected, this,
            [this] { servidor_->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    servidor_->connectToHostEncrypted(hostDelServidor_, static_cast<quint16>(puertoDelServidor_));
}

void TunelAlServidor::alCifrar() {
    // The deadline or the page's leaving may already have ended the tunnel.
    if (fase_ != Fase::Conectando) return;
    const CertificadoEnDuda certificado{hostDelServidor_.toStdString(), puertoDelServidor_,
                                        pinDeCertificado(servidor_->peerCertificate())};
    const auto decision = decidirCertificado(ajustes_.invitacion, certificado);
    if (!decision.aceptar) {
        const char* esquema = puertoDelServidor_ == kPuertoDeLiveKit ? "wss" : "https";
        std::fprintf(stderr, "moltrex: certificado rechazado (%s://%s:%d): %s\n", esquema,
                     ajustes_.invitacion.host.c_str(), puertoDelServidor_, decision.motivo.c_str());
        std::fflush(stderr);
        if (ajustes_.alRechazar) ajustes_.alRechazar(decision.motivo);
        abortar();
        return;
    }
    plazo_.stop();
    // Must precede alLeerDeLaPagina, which would otherwise put the bytes back in pendiente_. Held
    // bytes are written first to keep the page's order.
    fase_ = Fase::Unidos;
    servidor_->write(pendiente_);
    pendiente_.clear();
    alLeerDeLaPagina();
}

// With one side still open this does nothing; that socket's own disconnected signal leads back
// here. A server never contacted counts as closed.
void TunelAlServidor::terminarCuandoAcaben() {
    const bool paginaCerrada = pagina_->state() == QAbstractSocket::UnconnectedState;
    const bool servidorCerrado =
        !servidor_ || servidor_->state() == QAbstractSocket::UnconnectedState;
    if (!paginaCerrada || !servidorCerrado) return;
    fase_ = Fase::Terminado;
    plazo_.stop();
    avisarDelFin();
}

}  // namespace moltrex
