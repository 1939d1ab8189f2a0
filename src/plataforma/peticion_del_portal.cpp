/*
 * Carries the traffic with the desktop portal that its users share: blocking calls for
 * registration and properties, and a listener for the signal that answers a request. The listener
 * works out the request's path from the connection's name and the caller's token, so the two must
 * agree with what is sent.
 */
#include "peticion_del_portal.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <cstdio>

namespace moltrex {

namespace {

const QString kPeticion = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace

void registrarEnElPortal(QDBusConnection& bus) {
    static bool registrada = false;
    if (registrada || !bus.isConnected()) return;
    // Set before the call, so a refusal is not retried; without a connection it stays unset and a
    // later call may still register.
    registrada = true;
    auto registro = QDBusMessage::createMethodCall(
        kServicioDelPortal, kRutaDelPortal, QStringLiteral("org.freedesktop.host.portal.Registry"),
        QStringLiteral("Register"));
    registro << QStringLiteral("com.dorvel.moltrex") << QVariantMap();
    const auto respuesta = bus.call(registro, QDBus::Block, 5000);
    if (respuesta.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "moltrex: portal: %s\n", qPrintable(respuesta.errorMessage()));
        std::fflush(stderr);
    }
}

unsigned int propiedadDelPortal(QDBusConnection& bus, const QString& interfaz,
                                const QString& nombre) {
    if (!bus.isConnected()) return 0;
    auto pregunta = QDBusMessage::createMethodCall(
        kServicioDelPortal, kRutaDelPortal, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    pregunta << interfaz << nombre;
    const auto respuesta = bus.call(pregunta, QDBus::Block, 5000);
    // Errors and timeouts are not reply messages, so they also give 0.
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty()) return 0;
    // Get wraps the value in a variant, which has to be opened before the number can be read.
    return respuesta.arguments().front().value<QDBusVariant>().variant().toUInt();
}

PeticionDelPortal::PeticionDelPortal(QDBusConnection bus, const QString& ficha, Respuesta respuesta)
    : bus_(std::move(bus)), respuesta_(std::move(respuesta)) {
    // A connection named :1.42 with token moltrexpantalla2 gives a path ending in
    // /request/1_42/moltrexpantalla2.
    QString remitente = bus_.baseService().mid(1);
    remitente.replace(QLatin1Char('.'), QLatin1Char('_'));
    ruta_ = kRutaDelPortal + QStringLiteral("/request/") + remitente + QLatin1Char('/') + ficha;
    bus_.connect(kServicioDelPortal, ruta_, kPeticion, QStringLiteral("Response"), this,
                 SLOT(alResponder(uint, QVariantMap)));
}

PeticionDelPortal::~PeticionDelPortal() {
    bus_.disconnect(kServicioDelPortal, ruta_, kPeticion, QStringLiteral("Response"), this,
                    SLOT(alResponder(uint, QVariantMap)));
}

void PeticionDelPortal::alResponder(uint codigo, const QVariantMap& resultados) {
    // Moved out first, so the callback runs from a local and a second Response finds none to call.
    // Deletion is deferred because this slot is still running.
    auto respuesta = std::move(respuesta_);
    deleteLater();
    if (respuesta) respuesta(codigo, resultados);
}

}  // namespace moltrex
