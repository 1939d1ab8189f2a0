#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <span>

#include "documentos.h"

namespace moltrex {

inline constexpr const char* kEsquema = "moltrex";
inline const QString kOrigenDeLaAplicacion = QStringLiteral("moltrex://localhost");

// Declares the application's scheme as a secure origin. Must run before the Qt application
// object is built.
void registrarEsquema();

bool esOrigenDeLaAplicacion(const QUrl& url);

// Serves the embedded documents on the application origin.
class ManejadorDeEsquema : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    ManejadorDeEsquema(std::span<const DocumentoIncrustado> documentos, QString politica,
                       QObject* padre = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* peticion) override;
    // The policy the next documents are served with.
    void cambiarPolitica(const QString& politica);

private:
    std::span<const DocumentoIncrustado> documentos_;
    std::string politica_;
};

}  // namespace moltrex
