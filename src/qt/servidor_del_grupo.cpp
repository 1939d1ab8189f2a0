/*
 * Holds the invitation in force and keeps the gateway and the page's content policy in step with
 * it. The page acts on it through named commands, answered with a JSON value or an error. A new
 * invitation is stored, then handed to the gateway, then announced with servidorCambiado. Call
 * abrir before relying on politica or opciones: it sets the script and image port they read and
 * gives the gateway its port. Both compute their answer from the current members, so a listener
 * only has to ask again after the signal.
 */
#include "servidor_del_grupo.h"

#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "invitacion_guardada.h"
#include "ordenes.h"
#include "pasarela_al_servidor.h"
#include "puente_qt.h"

namespace moltrex {

QString politicaDeLaPagina(bool desarrollo, const std::optional<Invitacion>& invitacion,
                           const QString& guion, int puertoDeImagenes, int puertoDeLaPasarela) {
    OpcionesDePolitica opciones =
        opcionesDePolitica(desarrollo, invitacion, puertoDeImagenes, puertoDeLaPasarela);
    opciones.digestos.push_back(digestoDeGuion(guion).toStdString());
    return QString::fromStdString(politicaDeContenido(opciones));
}

// pasarela_ is the last member declared, so it is built after ajustes_, whose origen it reads, and
// destroyed before ultimoRechazo_, which its callback writes to.
ServidorDelGrupo::ServidorDelGrupo(Ajustes ajustes, std::optional<Invitacion> invitacion,
                                   QObject* padre)
    : QObject(padre),
      ajustes_(std::move(ajustes)),
      invitacion_(std::move(invitacion)),
      pasarela_(
          std::make_unique<PasarelaAlServidor>(ajustes_.origen, [this](const std::string& motivo) {
              ultimoRechazo_.anotar(motivo, UltimoRechazo::Reloj::now());
          })) {}

// Defined here because unique_ptr needs PasarelaAlServidor complete to delete it; the header only
// declares it.
ServidorDelGrupo::~ServidorDelGrupo() = default;

// The handlers capture this, so they must not be invoked once this object is gone.
void ServidorDelGrupo::registrarOrdenes(Ordenes& ordenes) {
    ordenes.registrar("leer_invitacion", [this](const nlohmann::json&) {
        return Resultado<nlohmann::json>::exito(respuestaDeCodigo(invitacion_));
    });
    ordenes.registrar("guardar_invitacion", [this](const nlohmann::json& argumentos) {
        auto pedida = invitacionPedida(invitacion_, argumentos);
        switch (pedida.que) {
            case InvitacionPedida::Que::invalida:
                return Resultado<nlohmann::json>::fallo(kInvitacionNoValida);
            // Success with nothing stored, switched or signalled, so pasting the current
            // invitation again does not disturb the page.
            case InvitacionPedida::Que::laMisma:
                return Resultado<nlohmann::json>::exito(nlohmann::json::object());
            case InvitacionPedida::Que::nueva:
                break;
        }
        // Stored before it is applied: if this fails, the page gets the error while invitacion_,
        // the gateway and the policy stay as they were.
        if (auto guardada = guardarInvitacion(ajustes_.carpetaDelPerfil, *pedida.nueva);
            !guardada) {
            return Resultado<nlohmann::json>::fallo(noSePudoGuardar(guardada.error()));
        }
        cambiarDeInvitacion(std::move(*pedida.nueva));
        return Resultado<nlohmann::json>::exito(nlohmann::json::object());
    });
    ordenes.registrar("pasarela_al_servidor", [this](const nlohmann::json&) {
        return Resultado<nlohmann::json>::exito(
            respuestaDeDireccion(pasarela_->direccion().toStdString()));
    });
    ordenes.registrar("rechazo_de_certificado", [this](const nlohmann::json&) {
        return Resultado<nlohmann::json>::exito(
            respuestaDeRechazo(ultimoRechazo_.reciente(UltimoRechazo::Reloj::now())));
    });
}

void ServidorDelGrupo::abrir(int puertoDeImagenes, QString guion) {
    puertoDeImagenes_ = puertoDeImagenes;
    guion_ = std::move(guion);
    // Port 0 asks the system for any free port, so the real one has to be read from
    // puertoDeLaPasarela() afterwards.
    const quint16 puerto = ajustes_.desarrollo ? kPuertoDeLaPasarelaDeDesarrollo : 0;
    if (!pasarela_->abrir(puerto)) {
        throw std::runtime_error("no se pudo abrir la pasarela hacia el servidor en 127.0.0.1:" +
                                 std::to_string(puerto));
    }
    pasarela_->cambiarInvitacion(invitacion_);
}

void ServidorDelGrupo::renovar() { pasarela_->renovar(); }

void ServidorDelGrupo::rechazarCertificadosDe(QWebEnginePage& pagina) {
    QObject::connect(&pagina, &QWebEnginePage::certificateError, this,
                     [](const QWebEngineCertificateError& error) {
                         auto respuesta = error;
                         respuesta.rejectCertificate();
                         std::fprintf(
                             stderr, "moltrex: certificado rechazado (%s)\n",
                             qPrintable(error.url().toDisplayString(
                                 QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
                         std::fflush(stderr);
                     });
}

int ServidorDelGrupo::puertoDeLaPasarela() const { return pasarela_->puerto(); }

// Unlike politica(), these options lack the digest of guion_.
OpcionesDePolitica ServidorDelGrupo::opciones() const {
    return opcionesDePolitica(ajustes_.desarrollo, invitacion_, puertoDeImagenes_,
                              puertoDeLaPasarela());
}

QString ServidorDelGrupo::politica() const {
    return politicaDeLaPagina(ajustes_.desarrollo, invitacion_, guion_, puertoDeImagenes_,
                              puertoDeLaPasarela());
}

void ServidorDelGrupo::cambiarDeInvitacion(Invitacion invitacion) {
    invitacion_ = std::move(invitacion);
    // Nothing opened under the previous server's pin goes on.
    pasarela_->cambiarInvitacion(invitacion_);
    // Emitted last, so that slots called directly from here already find the new server in
    // politica() and opciones().
    emit servidorCambiado();
}

}  // namespace moltrex
