#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "moltrex/resultado.h"
#include "ordenes.h"

namespace moltrex {

// The host object the page reaches through the web channel, as `anfitrion`. It runs the
// page's commands and carries host events and shortcut events to it.
class PuenteQt : public QObject {
    Q_OBJECT
public:
    PuenteQt(const Ordenes& ordenes, std::function<bool()> paginaEsPropia,
             QObject* padre = nullptr);

    // Sends a named event with its JSON payload to every listener of the page.
    void emitirEvento(const QString& nombre, const QString& cargaJson);
    // Sends a shortcut's "Pressed" or "Released" to the page.
    void emitirAtajo(const QString& atajo, const QString& estado);

public slots:
    void invocar(int id, const QString& orden, const QString& argumentos);

signals:
    void respuesta(int id, bool ok, const QString& texto);
    void evento(const QString& nombre, const QString& carga);
    void atajo(const QString& atajo, const QString& estado);

private:
    const Ordenes& ordenes_;
    std::function<bool()> paginaEsPropia_;
};

// The script placed into every page before its own: the web channel's client followed by
// the bridge. Its SHA-256 goes into the page's policy.
Resultado<QString> guionDelPuente();
QString digestoDeGuion(const QString& guion);

}  // namespace moltrex
