/*
 * Runs the page's commands and carries answers, events and shortcuts back as signals, and
 * assembles the script injected for the page's side. Each invocar emits one respuesta with the
 * caller's id, which is how the page matches answers to calls.
 */
#include "puente_qt.h"

#include <QCryptographicHash>
#include <QFile>

namespace moltrex {

// The commands are held by reference and must outlive the bridge.
PuenteQt::PuenteQt(const Ordenes& ordenes, std::function<bool()> paginaEsPropia, QObject* padre)
    : QObject(padre), ordenes_(ordenes), paginaEsPropia_(std::move(paginaEsPropia)) {}

void PuenteQt::invocar(int id, const QString& orden, const QString& argumentos) {
    // Asked on every call, so the answer reflects the page as it is now.
    if (!paginaEsPropia_()) {
        emit respuesta(id, false,
                       QStringLiteral("Orden rechazada: la página no es la de la aplicación."));
        return;
    }
    const auto resultado = ordenes_.invocar(orden.toStdString(), argumentos.toStdString());
    if (resultado) {
        emit respuesta(id, true, QString::fromStdString(resultado.valor()));
    } else {
        emit respuesta(id, false, QString::fromStdString(resultado.error()));
    }
}

void PuenteQt::emitirEvento(const QString& nombre, const QString& cargaJson) {
    emit evento(nombre, cargaJson);
}

void PuenteQt::emitirAtajo(const QString& atajoPulsado, const QString& estado) {
    emit atajo(atajoPulsado, estado);
}

namespace {

QString leerRecurso(const QString& ruta) {
    QFile archivo(ruta);
    // A resource that cannot be opened reads as empty, which guionDelPuente reports as a failure.
    if (!archivo.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(archivo.readAll());
}

}  // namespace

Resultado<QString> guionDelPuente() {
    const QString canal = leerRecurso(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString puente = leerRecurso(QStringLiteral(":/moltrex/puente.js"));
    if (canal.isEmpty() || puente.isEmpty()) {
        return Resultado<QString>::fallo("falta el guion del puente con la página");
    }
    // The newline keeps a final line comment in the first script from swallowing the start of the
    // second.
    return Resultado<QString>::exito(canal + QStringLiteral("\n") + puente);
}

QString digestoDeGuion(const QString& guion) {
    // A policy's hash source is the base64 of the digest over the exact UTF-8 text; one changed
    // character and the script no longer matches.
    return QString::fromLatin1(
        QCryptographicHash::hash(guion.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

}  // namespace moltrex
