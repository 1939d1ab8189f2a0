/*
 * Shares the screen on a Wayland session by walking the portal's steps in order: CreateSession,
 * SelectSources, Start, then OpenPipeWireRemote, whose descriptor feeds the stream. Each step
 * starts from the answer to the one before, so nothing here waits once the object is built. The
 * turn number ties the steps together: parar raises it, and an answer that carries an older number
 * goes no further. Frames are packed and handed on from the stream's own thread, while a stream's
 * failure is queued back to the object's thread before it ends the share.
 */
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <cstdio>
#include <optional>

#include "flujo_de_pantalla.h"
#include "imagen_de_pantalla.h"
#include "pantalla_del_escritorio.h"
#include "peticion_del_portal.h"

namespace moltrex {

namespace {

const QString kCaptura = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSesion = QStringLiteral("org.freedesktop.portal.Session");
// Source types and cursor modes, as the portal numbers them.
constexpr uint kMonitor = 1;
constexpr uint kVentana = 2;
// Equal to kVentana but from another set of bits: this one is tested against cursores_, never
// against tipos_.
constexpr uint kCursorIncrustado = 2;
// Portal answers: 0 done, 1 cancelled by the user, 2 ended otherwise.
constexpr uint kCancelada = 1;

void anotar(const QString& texto) {
    std::fprintf(stderr, "moltrex: portal de pantalla: %s\n", qPrintable(texto));
    std::fflush(stderr);
}

// Either variable is enough: a compositor started by hand from a text console may set
// WAYLAND_DISPLAY while XDG_SESSION_TYPE still says tty.
bool sesionWayland() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The node of the first stream in Start's answer (a(ua{sv})).
std::optional<uint> primerNodo(const QVariant& flujos) {
    // An answer without streams gives an invalid variant, which ends here as no node.
    if (!flujos.canConvert<QDBusArgument>()) return std::nullopt;
    // It must be const: QDBusArgument's const overloads of beginArray and beginStructure read, the
    // others write.
    const auto argumento = flujos.value<QDBusArgument>();
    std::optional<uint> nodo;
    argumento.beginArray();
    // Reads to the end of the array but keeps the first id: nodes 42 and 57 give 42.
    while (!argumento.atEnd()) {
        uint id = 0;
        QVariantMap propiedades;
        argumento.beginStructure();
        argumento >> id >> propiedades;
        argumento.endStructure();
        if (!nodo) nodo = id;
    }
    argumento.endArray();
    return nodo;
}

// The screen-cast portal: one session per share, its dialog, then the PipeWire stream of what
// the user chose.
class PantallaDelPortal : public QObject, public PantallaDelEscritorio {
    Q_OBJECT
public:
    explicit PantallaDelPortal(Avisos avisos)
        : avisos_(std::move(avisos)), bus_(QDBusConnection::sessionBus()) {
        // Leaving here keeps disponible_ false, so empezar answers with a failure notice.
        if (!sesionWayland() || !bus_.isConnected()) return;
        registrarEnElPortal(bus_);
        // These questions block, each for up to five seconds, so building the object can hold up
        // its thread when the portal is slow to start.
        const uint version = versionDelPortal(bus_, kCaptura);
        // Keeps just the kinds asked for later: an answer of 7 becomes 3. With neither kind on
        // offer the result is 0 and sharing counts as unavailable.
        tipos_ = propiedadDelPortal(bus_, kCaptura, QStringLiteral("AvailableSourceTypes")) &
                 (kMonitor | kVentana);
        cursores_ = propiedadDelPortal(bus_, kCaptura, QStringLiteral("AvailableCursorModes"));
        disponible_ = version >= 1 && tipos_ != 0;
        anotar(disponible_ ? QStringLiteral("versión %1").arg(version)
                           : QStringLiteral("no disponible"));
    }

    ~PantallaDelPortal() override { parar(); }

    bool disponible() const override { return disponible_; }

    void empezar() override {
        parar();
        if (!disponible_) {
            avisos_.fallo("Este escritorio no deja compartir la pantalla.");
            return;
        }
        // Taken after parar has raised the number, so it names the new turn. If the first share
        // has turn 1 and is stopped before the session exists, vez_ is 2 when the answer comes,
        // and 1 no longer matches.
        const unsigned int vez = vez_;
        pedir(QStringLiteral("CreateSession"), {},
              {{QStringLiteral("session_handle_token"), ficha()}},
              [this, vez](uint codigo, const QVariantMap& resultados) {
                  const QString sesion =
                      resultados.value(QStringLiteral("session_handle")).toString();
                  if (vez != vez_) {
                      // Stopped while the session was being made: it goes at once.
                      if (codigo == 0 && !sesion.isEmpty()) cerrarSesion(sesion);
                      return;
                  }
                  if (codigo != 0) return fallar(codigo, "no abrió la sesión");
                  // Stored before the next two calls, since both read sesion_.
                  sesion_ = sesion;
                  escucharCierre();
                  elegirFuentes(vez);
              });
    }

    void parar() override {
        // Raised even when no session exists yet, because a CreateSession still under way can be
        // called off in no other way.
        ++vez_;
        flujo_.reset();
        if (!sesion_.isEmpty()) {
            // Stops listening before closing, so that ending the share from here does not come
            // back through alCerrarse as a failure.
            bus_.disconnect(kServicioDelPortal, sesion_, kSesion, QStringLiteral("Closed"), this,
                            SLOT(alCerrarse()));
            cerrarSesion(sesion_);
            sesion_.clear();
        }
    }

public slots:
    // The desktop ended the session by itself (its own stop button, for one).
    void alCerrarse() {
        // Cleared first so that parar skips its Close call: the session is already gone.
        sesion_.clear();
        parar();
        avisos_.fallo("El escritorio dejó de compartir la pantalla.");
    }

private:
    using Respuesta = PeticionDelPortal::Respuesta;

    // Serves sessions and requests alike. In the first share the session takes moltrexpantalla1
    // and its request moltrexpantalla2; SelectSources and Start follow with 3 and 4.
    QString ficha() { return QStringLiteral("moltrexpantalla%1").arg(++fichas_); }

    void cerrarSesion(const QString& sesion) {
        // The reply is not awaited, so parar never blocks on the portal.
        bus_.asyncCall(QDBusMessage::createMethodCall(kServicioDelPortal, sesion, kSesion,
                                                      QStringLiteral("Close")));
    }

    // A portal request: the listening first, then the call; a call refused outright is a
    // failure of the share.
    void pedir(const QString& metodo, QVariantList argumentos, QVariantMap opciones,
               Respuesta respuesta) {
        const QString fichaDePeticion = ficha();
        // The portal builds the request's path from this token, so it must be the same one
        // PeticionDelPortal listens with.
        opciones.insert(QStringLiteral("handle_token"), fichaDePeticion);
        auto* peticion = new PeticionDelPortal(bus_, fichaDePeticion, std::move(respuesta));
        auto llamada =
            QDBusMessage::createMethodCall(kServicioDelPortal, kRutaDelPortal, kCaptura, metodo);
        // The options go last, after the method's own arguments, as the portal's signatures want
        // them.
        argumentos.append(opciones);
        llamada.setArguments(argumentos);
        auto* espera = new QDBusPendingCallWatcher(bus_.asyncCall(llamada), this);
        const unsigned int vez = vez_;
        // The request deletes itself once answered, which may happen before this reply is handled;
        // the guarded pointer is then null.
        QPointer<PeticionDelPortal> guardada(peticion);
        connect(espera, &QDBusPendingCallWatcher::finished, this,
                [this, espera, guardada, metodo, vez] {
                    espera->deleteLater();
                    // A good reply only says that the request was taken; its outcome comes through
                    // the Response signal.
                    if (!espera->isError()) return;
                    anotar(metodo + QStringLiteral(": ") + espera->error().message());
                    if (guardada) {
                        // Drops the callback at once, since deleteLater leaves the object alive
                        // until the event loop runs.
                        guardada->olvidar();
                        guardada->deleteLater();
                    }
                    if (vez != vez_) return;
                    parar();
                    avisos_.fallo("El portal del escritorio no dejó compartir la pantalla.");
                });
    }

    void escucharCierre() {
        // SLOT looks the method up by its text at run time, so renaming alCerrarse without this
        // line and the one in parar would still compile.
        bus_.connect(kServicioDelPortal, sesion_, kSesion, QStringLiteral("Closed"), this,
                     SLOT(alCerrarse()));
    }

    void elegirFuentes(unsigned int vez) {
        QVariantMap opciones{{QStringLiteral("types"), tipos_},
                             {QStringLiteral("multiple"), false}};
        // Asked for only where offered: cursores_ is 0 when the portal lacks the property, and the
        // option is then left out.
        if ((cursores_ & kCursorIncrustado) != 0) {
            opciones.insert(QStringLiteral("cursor_mode"), kCursorIncrustado);
        }
        // The handle came as a string but is sent as an object path; a plain QString would travel
        // with the wrong D-Bus type.
        pedir(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(sesion_))},
              opciones, [this, vez](uint codigo, const QVariantMap&) {
                  if (vez != vez_) return;
                  if (codigo != 0) return fallar(codigo, "no eligió las fuentes");
                  comenzar(vez);
              });
    }

    void comenzar(unsigned int vez) {
        pedir(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(sesion_)), QString()},
              {}, [this, vez](uint codigo, const QVariantMap& resultados) {
                  if (vez != vez_) return;
                  if (codigo != 0) return fallar(codigo, "no empezó");
                  const auto nodo = primerNodo(resultados.value(QStringLiteral("streams")));
                  // Code 2 makes fallar report a failure; 1 would pass for the user's own
                  // cancelling.
                  if (!nodo) return fallar(2, "no dio ninguna pantalla");
                  abrirFlujo(vez, *nodo);
              });
    }

    void abrirFlujo(unsigned int vez, uint nodo) {
        // This method answers directly with the descriptor, without a request object, so it does
        // not go through pedir.
        auto llamada = QDBusMessage::createMethodCall(kServicioDelPortal, kRutaDelPortal, kCaptura,
                                                      QStringLiteral("OpenPipeWireRemote"));
        llamada << QVariant::fromValue(QDBusObjectPath(sesion_)) << QVariantMap();
        auto* espera = new QDBusPendingCallWatcher(bus_.asyncCall(llamada), this);
        connect(espera, &QDBusPendingCallWatcher::finished, this, [this, espera, vez, nodo] {
            espera->deleteLater();
            if (vez != vez_) return;
            const QDBusPendingReply<QDBusUnixFileDescriptor> respuesta = *espera;
            if (respuesta.isError() || !respuesta.value().isValid()) {
                anotar(QStringLiteral("OpenPipeWireRemote: ") + respuesta.error().message());
                parar();
                avisos_.fallo("No se pudo conectar con PipeWire para recibir la pantalla.");
                return;
            }
            // The reply closes its own descriptor when it is destroyed; the duplicate outlives it.
            const int conexion = dup(respuesta.value().fileDescriptor());
            QPointer<PantallaDelPortal> yo(this);
            auto flujo = FlujoDePantalla::abrir(
                conexion, nodo, avisos_.quiere,
                [this](const VistaDeImagen& vista) {
                    const auto paquete = empaquetarImagen(vista);
                    if (paquete.empty()) return;
                    // QByteArray copies the bytes, so the image stays valid after paquete is gone.
                    avisos_.imagen(QByteArray(reinterpret_cast<const char*>(paquete.data()),
                                              static_cast<qsizetype>(paquete.size())));
                },
                [yo, vez](const std::string& motivo) {
                    // From the stream's thread: the stream is ended from the main one.
                    QMetaObject::invokeMethod(
                        yo.data(),
                        [yo, vez, motivo] {
                            // Checked again on arrival: the share may have been stopped or
                            // replaced while the call was queued.
                            if (!yo || vez != yo->vez_) return;
                            yo->parar();
                            yo->avisos_.fallo(motivo);
                        },
                        Qt::QueuedConnection);
                });
            if (!flujo) {
                parar();
                avisos_.fallo(flujo.error());
                return;
            }
            flujo_ = std::move(flujo).valor();
            avisos_.lista();
        });
    }

    void fallar(uint codigo, const char* que) {
        // Ends the turn before giving notice, so the receiver finds the share already stopped.
        // Code 1 gives cancelada, any other fallo.
        anotar(QStringLiteral("%1 (respuesta %2)").arg(QString::fromUtf8(que)).arg(codigo));
        parar();
        if (codigo == kCancelada) {
            avisos_.cancelada();
        } else {
            avisos_.fallo("El escritorio no dejó compartir la pantalla.");
        }
    }

    Avisos avisos_;
    QDBusConnection bus_;
    bool disponible_ = false;
    uint tipos_ = 0;
    uint cursores_ = 0;
    // Empty while there is no session; parar relies on this to know whether there is one to close.
    QString sesion_;
    unsigned int fichas_ = 0;
    // Each share is one turn; answers of an ended turn are dropped.
    unsigned int vez_ = 0;
    std::unique_ptr<FlujoDePantalla> flujo_;
};

}  // namespace

std::unique_ptr<PantallaDelEscritorio> crearPantallaDelEscritorio(
    PantallaDelEscritorio::Avisos avisos) {
    // Only the kind of session decides here; a Wayland session whose portal lacks screen capture
    // still gets PantallaDelPortal, with disponible() false.
    if (!sesionWayland()) return std::make_unique<SinPantallaDelEscritorio>(std::move(avisos));
    return std::make_unique<PantallaDelPortal>(std::move(avisos));
}

}  // namespace moltrex

#include "pantalla_del_escritorio_linux.moc"
