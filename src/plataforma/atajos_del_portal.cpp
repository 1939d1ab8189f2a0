/*
 * Keeps the app's mute and talk shortcuts bound through the desktop portal over D-Bus. A change of
 * shortcut starts a short timer, which leads to vincular, then to a new session, and then to
 * pedirAtajos; the answers come back asynchronously. The portal's signals pass through avisar,
 * which turns them into notices for the owner. One binding runs at a time, and a change made
 * meanwhile is queued in otraVez_. hayPortalDeAtajos must run before an object is created, since
 * it registers the D-Bus types and reads the portal's version.
 */
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "disparadores.h"
#include "formas_de_atajos_linux.h"
#include "peticion_del_portal.h"
#include "pulsaciones_del_escritorio.h"

namespace {

// One shortcut as the portal carries it: its id and a dictionary (a(sa{sv})).
struct AtajoDelPortal {
    QString id;
    QVariantMap opciones;
};

// The order of the fields here, id and then dictionary, must match the reading operator below and
// the a(sa{sv}) signature.
QDBusArgument& operator<<(QDBusArgument& argumento, const AtajoDelPortal& atajo) {
    argumento.beginStructure();
    argumento << atajo.id << atajo.opciones;
    argumento.endStructure();
    return argumento;
}

const QDBusArgument& operator>>(const QDBusArgument& argumento, AtajoDelPortal& atajo) {
    argumento.beginStructure();
    argumento >> atajo.id >> atajo.opciones;
    argumento.endStructure();
    return argumento;
}

}  // namespace

Q_DECLARE_METATYPE(AtajoDelPortal)

namespace moltrex {

namespace {

const QString& kServicio = kServicioDelPortal;
const QString& kRuta = kRutaDelPortal;
const QString kInterfaz = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

void anotar(const QString& texto) {
    std::fprintf(stderr, "moltrex: portal de atajos: %s\n", qPrintable(texto));
    std::fflush(stderr);
}

// Stays 0 until hayPortalDeAtajos asks the portal; estado and configurar read it to know whether
// the desktop can open its own settings for shortcuts.
unsigned int versionDeAtajos = 0;

// A list nested in a dictionary of results can arrive still marshalled, as a QDBusArgument, or
// already converted. An invalid value gives an empty list.
QList<AtajoDelPortal> atajosDe(const QVariant& valor) {
    if (valor.canConvert<QDBusArgument>()) {
        return qdbus_cast<QList<AtajoDelPortal>>(valor.value<QDBusArgument>());
    }
    return valor.value<QList<AtajoDelPortal>>();
}

// These ids travel to the portal and come back in its signals, where avisar compares them with the
// same words, so both places must change together.
std::string idDe(AtajoDelEscritorio atajo) {
    return atajo == AtajoDelEscritorio::silenciar ? "silenciar" : "hablar";
}

// The shortcuts as the desktop's global-shortcuts portal keeps them: the app asks for its two
// shortcuts with the recorded keys as preferred triggers; the desktop may ask the user, may
// assign other keys, and tells the keys it chose.
class AtajosDelPortal : public QObject, public AtajosGlobales {
    Q_OBJECT
public:
    explicit AtajosDelPortal(Avisos avisos)
        : avisos_(std::move(avisos)), bus_(QDBusConnection::sessionBus()) {
        vincularLuego_.setSingleShot(true);
        // Both shortcuts of a call arrive in a row: one binding for the two.
        vincularLuego_.setInterval(50);
        QObject::connect(&vincularLuego_, &QTimer::timeout, this, [this] { vincular(); });
        bus_.connect(kServicio, kRuta, kInterfaz, QStringLiteral("Activated"), this,
                     SLOT(alActivar(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        bus_.connect(kServicio, kRuta, kInterfaz, QStringLiteral("Deactivated"), this,
                     SLOT(alDesactivar(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        bus_.connect(kServicio, kRuta, kInterfaz, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(alCambiar(QDBusObjectPath, QList<AtajoDelPortal>)));
    }

    // Closing the session can still send release notices, so the callbacks in avisos_ must outlive
    // this object.
    ~AtajosDelPortal() override { cerrarSesion(); }

    FormaDeAtajos forma() const override { return FormaDeAtajos::portal; }

    // There is one mute shortcut, so a new one replaces the old. Success means the change was
    // accepted for binding, not that the desktop granted it: a later refusal shows up in estado.
    // The same text again gives false and starts nothing.
    Resultado<bool> registrar(const std::string& atajo) override {
        if (silenciar_ == atajo) return Resultado<bool>::exito(false);
        silenciar_ = atajo;
        // Starting a running timer begins its wait again, so vincular runs 50 ms after the last
        // change of a burst.
        vincularLuego_.start();
        return Resultado<bool>::exito(true);
    }

    Resultado<bool> anular(const std::string& atajo) override {
        if (silenciar_ != atajo || atajo.empty()) return Resultado<bool>::exito(false);
        silenciar_.clear();
        vincularLuego_.start();
        return Resultado<bool>::exito(true);
    }

    // A key counts as known when it has an XKB name.
    bool conoceTecla(const std::string& codigo) const override {
        return nombreXkbDeTecla(codigo).has_value();
    }

    bool leeTeclas() const override { return false; }

    Resultado<bool> hablarCon(const std::string& atajo, const std::vector<std::int32_t>&) override {
        // Turning talk off releases it at once, without waiting for the timer and the closing of
        // the session. Otherwise the microphone notice would lag behind the request.
        if (atajo.empty() && pulsaciones_.cambiar(AtajoDelEscritorio::hablar, false)) {
            avisos_.hablar(false);
        }
        if (hablar_ != atajo) {
            hablar_ = atajo;
            vincularLuego_.start();
        }
        return Resultado<bool>::exito(true);
    }

    // The wait of the timer counts as pending too, so a reader does not take the old triggers for
    // the answer to a change just made.
    nlohmann::json estado() const override {
        nlohmann::json disparadores = nlohmann::json::object();
        for (const auto& [id, descripcion] : disparadores_) disparadores[id] = descripcion;
        nlohmann::json estado{{"disparadores", disparadores},
                              {"configurable", versionDeAtajos >= 2},
                              {"pendiente", pendiente_ || vincularLuego_.isActive()}};
        if (!error_.empty()) estado["error"] = error_;
        return estado;
    }

    Resultado<bool> configurar() override {
        using R = Resultado<bool>;
        // Opening the desktop's settings needs version 2 of the portal; below that the base class
        // answers.
        if (versionDeAtajos < 2) return AtajosGlobales::configurar();
        if (sesion_.isEmpty()) {
            return R::fallo("Todavía no hay atajos en el escritorio: entra en una llamada.");
        }
        auto llamada = QDBusMessage::createMethodCall(kServicio, kRuta, kInterfaz,
                                                      QStringLiteral("ConfigureShortcuts"));
        llamada << QVariant::fromValue(QDBusObjectPath(sesion_)) << QString() << QVariantMap();
        // The reply is not watched, so success here means that the request was sent.
        bus_.asyncCall(llamada);
        return R::exito(true);
    }

public slots:
    void alActivar(const QDBusObjectPath& sesion, const QString& id, qulonglong,
                   const QVariantMap&) {
        avisar(sesion, id, true);
    }
    void alDesactivar(const QDBusObjectPath& sesion, const QString& id, qulonglong,
                      const QVariantMap&) {
        avisar(sesion, id, false);
    }
    void alCambiar(const QDBusObjectPath& sesion, const QList<AtajoDelPortal>& atajos) {
        if (sesion.path() != sesion_) return;
        anotarDisparadores(atajos);
    }

private:
    void avisar(const QDBusObjectPath& sesion, const QString& id, bool abajo) {
        // Signals of other sessions, and those that arrive late for a closed one, are dropped
        // here.
        if (sesion.path() != sesion_ || sesion_.isEmpty()) return;
        std::optional<AtajoDelEscritorio> atajo;
        if (id == QStringLiteral("silenciar")) atajo = AtajoDelEscritorio::silenciar;
        if (id == QStringLiteral("hablar")) atajo = AtajoDelEscritorio::hablar;
        // An unknown id is ignored, and so is a signal for which cambiar reports no change.
        if (!atajo || !pulsaciones_.cambiar(*atajo, abajo)) return;
        if (*atajo == AtajoDelEscritorio::silenciar) {
            if (!silenciar_.empty()) avisos_.atajo(silenciar_, abajo);
        } else if (!hablar_.empty() || !abajo) {
            avisos_.hablar(abajo);
        }
    }

    void anotarDisparadores(const QList<AtajoDelPortal>& atajos) {
        // The list replaces what was known instead of adding to it, so a shortcut missing from it
        // loses its trigger. One without a description is kept with an empty text.
        disparadores_.clear();
        for (const auto& atajo : atajos) {
            disparadores_[atajo.id.toStdString()] =
                atajo.opciones.value(QStringLiteral("trigger_description"))
                    .toString()
                    .toStdString();
        }
        if (avisos_.cambio) avisos_.cambio();
    }

    // Gives tokens that do not repeat within this object. The first binding uses "moltrex1" for
    // the session, "moltrex2" for creating it and "moltrex3" for binding the shortcuts.
    QString ficha() { return QStringLiteral("moltrex%1").arg(++fichas_); }

    // The shortcuts to ask for, by id, with their preferred triggers.
    std::map<std::string, std::string> deseados() const {
        std::map<std::string, std::string> deseados;
        if (!silenciar_.empty()) deseados[idDe(AtajoDelEscritorio::silenciar)] = silenciar_;
        if (!hablar_.empty()) deseados[idDe(AtajoDelEscritorio::hablar)] = hablar_;
        return deseados;
    }

    // A new session for a new set: the portal binds a session's shortcuts once.
    void vincular() {
        // Two bindings at once would overwrite each other's sesion_. The request is noted instead,
        // and the end of the running one calls this method again, which then reads the latest
        // shortcuts.
        if (pendiente_) {
            otraVez_ = true;
            return;
        }
        const auto quiero = deseados();
        // Going from one shortcut to another and back within the wait ends here, with the session
        // untouched.
        if (quiero == vinculados_ && !sesion_.isEmpty()) return;
        cerrarSesion();
        // With nothing to bind, closing the old session was the whole job, and the owner is told
        // that the triggers are gone.
        if (quiero.empty()) {
            if (avisos_.cambio) avisos_.cambio();
            return;
        }
        pendiente_ = true;
        error_.clear();
        if (avisos_.cambio) avisos_.cambio();
        const QString fichaDeSesion = ficha();
        const QString fichaDePeticion = ficha();
        // The object that takes the answer is made before the call leaves, so the answer cannot
        // come before there is someone to receive it. The set is copied into the callback because
        // silenciar_ and hablar_ may change while the desktop asks the user.
        new PeticionDelPortal(bus_, fichaDePeticion,
                              [this, quiero](unsigned int codigo, const QVariantMap& resultados) {
                                  if (codigo != 0) {
                                      fallar("El escritorio no abrió una sesión de atajos.");
                                      return;
                                  }
                                  sesion_ =
                                      resultados.value(QStringLiteral("session_handle")).toString();
                                  pedirAtajos(quiero);
                              });
        auto llamada = QDBusMessage::createMethodCall(kServicio, kRuta, kInterfaz,
                                                      QStringLiteral("CreateSession"));
        llamada << QVariantMap{{QStringLiteral("handle_token"), fichaDePeticion},
                               {QStringLiteral("session_handle_token"), fichaDeSesion}};
        vigilarLlamada(bus_.asyncCall(llamada));
    }

    void pedirAtajos(const std::map<std::string, std::string>& quiero) {
        QList<AtajoDelPortal> atajos;
        for (const auto& [id, atajo] : quiero) {
            QVariantMap opciones{{QStringLiteral("description"),
                                  id == "silenciar" ? QStringLiteral("Silenciarte en la llamada")
                                                    : QStringLiteral("Hablar mientras la pulsas")}};
            // A shortcut that cannot be written as a trigger is still requested, without a
            // preference, and the desktop is left to assign its keys.
            if (const auto disparador = disparadorDelPortal(atajo)) {
                opciones[QStringLiteral("preferred_trigger")] = QString::fromStdString(*disparador);
            }
            atajos.push_back({QString::fromStdString(id), opciones});
        }
        const QString fichaDePeticion = ficha();
        new PeticionDelPortal(bus_, fichaDePeticion,
                              [this, quiero](unsigned int codigo, const QVariantMap& resultados) {
                                  pendiente_ = false;
                                  // GNOME's back end of 48 answers 2 (ended otherwise) to every
                                  // binding, the ones it made included: what it bound is in the
                                  // results all the same. Cancelled by the user, it gives no
                                  // shortcuts.
                                  const auto vinculados =
                                      resultados.value(QStringLiteral("shortcuts"));
                                  // Code 0 passes even without a list, and 2 passes when it brings
                                  // one; code 1, or 2 without shortcuts, ends in fallar.
                                  if (codigo != 0 && (codigo != 2 || !vinculados.isValid())) {
                                      fallar("El escritorio no aceptó los atajos.");
                                      return;
                                  }
                                  // What was asked for is stored, not what is wanted now. If the
                                  // talk key went from F5 to F6 meanwhile, the comparison in
                                  // vincular sees the difference and binds again.
                                  vinculados_ = quiero;
                                  anotarDisparadores(atajosDe(vinculados));
                                  if (otraVez_) {
                                      // The flag is lowered before the call, so a change during
                                      // the new binding can raise it again.
                                      otraVez_ = false;
                                      vincular();
                                  }
                              });
        auto llamada = QDBusMessage::createMethodCall(kServicio, kRuta, kInterfaz,
                                                      QStringLiteral("BindShortcuts"));
        llamada << QVariant::fromValue(QDBusObjectPath(sesion_)) << QVariant::fromValue(atajos)
                << QString() << QVariantMap{{QStringLiteral("handle_token"), fichaDePeticion}};
        vigilarLlamada(bus_.asyncCall(llamada));
    }

    // A call the portal refused outright sends no Response.
    void vigilarLlamada(const QDBusPendingCall& llamada) {
        auto* vigilante = new QDBusPendingCallWatcher(llamada, this);
        QObject::connect(vigilante, &QDBusPendingCallWatcher::finished, this,
                         [this](QDBusPendingCallWatcher* hecho) {
                             // The watcher is the sender of this signal, so it is freed later and
                             // not in the middle of its own notice. A reply without error needs
                             // nothing here, because the outcome comes through PeticionDelPortal.
                             hecho->deleteLater();
                             if (hecho->isError()) {
                                 anotar(hecho->error().message());
                                 fallar("El escritorio no respondió a los atajos.");
                             }
                         });
    }

    // Ends the attempt and drops a queued one as well. The error is stored before the notice, so
    // an owner that calls estado in response finds the reason, and no session is left half bound.
    void fallar(const std::string& motivo) {
        pendiente_ = false;
        otraVez_ = false;
        error_ = motivo;
        anotar(QString::fromStdString(motivo));
        cerrarSesion();
        if (avisos_.cambio) avisos_.cambio();
    }

    void cerrarSesion() {
        if (!sesion_.isEmpty()) {
            // Sent without waiting for a reply, since the local state is cleared either way.
            bus_.asyncCall(QDBusMessage::createMethodCall(
                kServicio, sesion_, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Close")));
        }
        sesion_.clear();
        vinculados_.clear();
        disparadores_.clear();
        // With sesion_ cleared, avisar would drop the release of a key still held down. It is
        // announced here, so that talk or mute does not stay pressed for the owner.
        if (pulsaciones_.cambiar(AtajoDelEscritorio::hablar, false)) avisos_.hablar(false);
        if (pulsaciones_.cambiar(AtajoDelEscritorio::silenciar, false) && !silenciar_.empty()) {
            avisos_.atajo(silenciar_, false);
        }
    }

    // atajo and hablar are called unchecked and must be set; cambio is tested before use and may
    // be empty.
    Avisos avisos_;
    QDBusConnection bus_;
    QTimer vincularLuego_;
    // The shortcuts wanted now, which may be ahead of vinculados_; empty means that there is none.
    std::string silenciar_;
    std::string hablar_;
    QString sesion_;
    // The set the desktop last accepted for sesion_, emptied along with it.
    std::map<std::string, std::string> vinculados_;
    std::map<std::string, std::string> disparadores_;
    std::string error_;
    bool pendiente_ = false;
    bool otraVez_ = false;
    unsigned int fichas_ = 0;
    PulsacionesDelEscritorio pulsaciones_;
};

}  // namespace

bool hayPortalDeAtajos() {
    // Registered before an AtajosDelPortal connects its signals or sends a list, because Qt cannot
    // marshal these types over D-Bus otherwise.
    qDBusRegisterMetaType<AtajoDelPortal>();
    qDBusRegisterMetaType<QList<AtajoDelPortal>>();
    auto bus = QDBusConnection::sessionBus();
    registrarEnElPortal(bus);
    versionDeAtajos = versionDelPortal(bus, kInterfaz);
    return versionDeAtajos >= 1;
}

std::unique_ptr<AtajosGlobales> crearAtajosDelPortal(AtajosGlobales::Avisos avisos) {
    return std::make_unique<AtajosDelPortal>(std::move(avisos));
}

}  // namespace moltrex

#include "atajos_del_portal.moc"
