#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "invitacion.h"
#include "politica.h"
#include "reglas_del_servidor.h"

class QWebEnginePage;

namespace moltrex {

class Ordenes;
class PasarelaAlServidor;

// The page's policy for these settings, the host's sockets it may use (the gateway only while
// there is an invitation) and the digest of the host's own script.
QString politicaDeLaPagina(bool desarrollo, const std::optional<Invitacion>& invitacion,
                           const QString& guionDelPuente, int puertoDeImagenes = 0,
                           int puertoDeLaPasarela = 0);

// The group's server as the host holds it: the invitation (stored in the profile), the gateway
// the page reaches it through, the page's policy options that follow from both, the
// certificates refused and the page's commands about all of it.
class ServidorDelGrupo : public QObject {
    Q_OBJECT
public:
    struct Ajustes {
        QString origen;                // the page's origin, the only one the gateway serves
        std::string carpetaDelPerfil;  // where a new invitation is stored
        bool desarrollo = false;       // the development build: the gateway's port is fixed
    };

    // `invitacion`: the one the host starts with.
    ServidorDelGrupo(Ajustes ajustes, std::optional<Invitacion> invitacion,
                     QObject* padre = nullptr);
    ~ServidorDelGrupo() override;

    // The page's commands: leer_invitacion, guardar_invitacion, pasarela_al_servidor and
    // rechazo_de_certificado.
    void registrarOrdenes(Ordenes& ordenes);

    // Opens the gateway for a page whose policy also names the desktop share's port and the
    // digest of the host's script `guion`; throws when the gateway cannot listen.
    void abrir(int puertoDeImagenes, QString guion);

    // A new document: a new secret for the gateway, and nothing of the previous one goes on.
    void renovar();

    // The engine is to accept no certificate on the page's behalf: the page reaches servers only
    // through the gateway, which checks their keys itself.
    void rechazarCertificadosDe(QWebEnginePage& pagina);

    [[nodiscard]] const std::optional<Invitacion>& invitacion() const { return invitacion_; }
    [[nodiscard]] OpcionesDePolitica opciones() const;
    [[nodiscard]] QString politica() const;

signals:
    // Another server from now on: the gateway already goes there alone; the page's policy and
    // limits are to follow, and the document loaded again under them.
    void servidorCambiado();

private:
    void cambiarDeInvitacion(Invitacion invitacion);
    int puertoDeLaPasarela() const;

    Ajustes ajustes_;
    std::optional<Invitacion> invitacion_;
    UltimoRechazo ultimoRechazo_;
    int puertoDeImagenes_ = 0;
    QString guion_;
    std::unique_ptr<PasarelaAlServidor> pasarela_;
};

}  // namespace moltrex
