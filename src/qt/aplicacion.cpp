/*
 * Builds the host and ties together the page's commands, the events sent to it and the key
 * watcher. The constructor prepares the profile folder and the group server and registers
 * commands; ejecutar then creates page and window, starts the watcher thread and the tray, and
 * runs the event loop. Commands reach their handlers through ordenes_, and events go back through
 * puente_. Some handlers use objects that crearVentana makes later, which works because the page
 * is opened only once those objects exist.
 */
#include "aplicacion.h"

#include <QDir>
#include <QMetaObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>

#include "atajos_de_la_pagina.h"
#include "atajos_globales.h"
#include "bandeja.h"
#include "carpetas.h"
#include "comparticion_del_escritorio.h"
#include "dibujo_qt.h"
#include "esquema.h"
#include "estado_de_teclas.h"
#include "forma_de_atajos.h"
#include "icono.h"
#include "invitacion_guardada.h"
#include "limites.h"
#include "ordenes_de_atajos.h"
#include "pagina.h"
#include "puente_qt.h"
#include "selector_de_fuentes.h"
#include "senales.h"
#include "servidor_del_grupo.h"
#include "ventana.h"

namespace moltrex {

namespace {

// Turns a failed load of the bridge script into an exception, which leaves crearVentana before the
// server is opened or the page is built.
QString guionObligatorio() {
    auto guion = guionDelPuente();
    if (!guion) throw std::runtime_error(guion.error());
    return guion.valor();
}

// A variable that is set but empty gives an empty string, not nullopt; only an unset one counts as
// absent.
std::optional<std::string> leerVariable(const char* nombre) {
    if (!qEnvironmentVariableIsSet(nombre)) return std::nullopt;
    return qEnvironmentVariable(nombre).toStdString();
}

}  // namespace

// origen_ reads the member ajustes_, not the parameter, which has been moved from by then. This
// relies on ajustes_ being declared before origen_.
Aplicacion::Aplicacion(int& argc, char** argv, AjustesDeCompilacion ajustes)
    : aplicacion_(argc, argv),
      ajustes_(std::move(ajustes)),
      origen_(ajustes_.desarrollo ? QString::fromLatin1(kServidorDeDesarrollo)
                                  : kOrigenDeLaAplicacion) {
    QApplication::setApplicationName(QStringLiteral("moltrex"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setOrganizationName(QStringLiteral("dorvel"));
    // The desktop entry's name: Wayland's app id, so the dock matches the window to it.
    QApplication::setDesktopFileName(QStringLiteral("com.dorvel.moltrex"));
    QApplication::setWindowIcon(iconoDeLaAplicacion());
    // The window hides on close and the process ends only through the tray's "Salir".
    QApplication::setQuitOnLastWindowClosed(false);
    elegirDibujoDeLaVentana();
    terminarOrdenadamenteConSenales([] { QCoreApplication::exit(0); });
    // Without a profile folder construction stops here, before the server or any command exists.
    const auto carpeta = carpetaDelPerfil(leerVariable);
    if (!carpeta) throw std::runtime_error("no se sabe dónde guardar el perfil (falta HOME)");
    carpetaDelPerfil_ = *carpeta;
    QDir().mkpath(QString::fromStdString(carpetaDelPerfil_));
    servidor_ = std::make_unique<ServidorDelGrupo>(
        ServidorDelGrupo::Ajustes{origen_.toString(), carpetaDelPerfil_, ajustes_.desarrollo},
        invitacionDeArranque(carpetaDelPerfil_, leerVariable));
    // Comes after servidor_ is built, because the server adds its own commands to ordenes_ in this
    // call.
    registrarOrdenes();
}

// Defaulted here because the header only forward-declares the types its unique_ptr members hold,
// and destroying them needs the full definitions.
Aplicacion::~Aplicacion() = default;

void Aplicacion::registrarOrdenes() {
    // The system-wide shortcut facility starts empty: every shortcut comes from the page.
    atajos_ = std::make_unique<AtajosDeLaPagina>(crearAtajosGlobales({
        [this](const std::string& atajo, bool pulsado) {
            // puente_ is null until crearVentana makes it; a shortcut that fires earlier is
            // dropped.
            if (puente_) {
                puente_->emitirAtajo(
                    QString::fromStdString(atajo),
                    pulsado ? QStringLiteral("Pressed") : QStringLiteral("Released"));
            }
        },
        [this](bool abajo) {
            // The watcher thread sends this same event with the same payload, so the page handles
            // one event wherever the key was noticed.
            emitirEvento(
                QStringLiteral("tecla-para-hablar"),
                abajo ? QStringLiteral(R"({"abajo":true})") : QStringLiteral(R"({"abajo":false})"));
        },
        [this] { emitirEvento(QStringLiteral("atajos-cambiados"), QStringLiteral("null")); },
    }));
    ordenes_.registrar("registrar_atajos", [this](const nlohmann::json& argumentos) {
        return registrarAtajos(*atajos_, argumentos);
    });
    ordenes_.registrar("anular_atajos", [this](const nlohmann::json& argumentos) {
        return anularAtajos(*atajos_, argumentos);
    });
    ordenes_.registrar("comprobar_atajo", [this](const nlohmann::json& argumentos) {
        return comprobarAtajo(*atajos_, argumentos);
    });
    // Fills the set that the watcher thread reads; a match reaches the page as "atajo-de-teclas".
    ordenes_.registrar("vigilar_teclas", [this](const nlohmann::json& argumentos) {
        return vigilarTeclas(teclasVigiladas_, argumentos);
    });
    ordenes_.registrar("vigilar_tecla_para_hablar", [this](const nlohmann::json& argumentos) {
        return vigilarTeclaParaHablar(*atajos_, teclaParaHablar_, argumentos);
    });
    ordenes_.registrar("forma_de_atajos", [this](const nlohmann::json&) {
        auto estado = atajos_->estado();
        // estado is a local copy, so the added field goes into this answer only.
        estado["forma"] = std::string(nombreDeForma(atajos_->forma()));
        return Resultado<nlohmann::json>::exito(std::move(estado));
    });
    ordenes_.registrar("configurar_atajos", [this](const nlohmann::json&) {
        const auto hecho = atajos_->configurar();
        if (!hecho) return Resultado<nlohmann::json>::fallo(hecho.error());
        return Resultado<nlohmann::json>::exito(nullptr);
    });
    registrarOrdenesDeLaVentana();
    servidor_->registrarOrdenes(ordenes_);
    registrarOrdenesDeCompartir();
}

// Registers the sharing commands here and not in the constructor, because escritorio_ is first
// built at this point. Events it emits before the bridge exists are dropped by emitirEvento.
void Aplicacion::prepararComparticion() {
    escritorio_ = std::make_unique<ComparticionDelEscritorio>(
        origen_.toString(),
        [this](const QString& nombre, const QString& carga) { emitirEvento(nombre, carga); });
    escritorio_->registrarOrdenes(ordenes_);
}

void Aplicacion::registrarOrdenesDeLaVentana() {
    // Without a notification area the window itself offers to quit.
    ordenes_.registrar("hay_bandeja", [](const nlohmann::json&) {
        return Resultado<nlohmann::json>::exito({{"bandeja", Bandeja::disponible()}});
    });
    ordenes_.registrar("salir", [](const nlohmann::json&) {
        // Once the answer is on its way.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        return Resultado<nlohmann::json>::exito(nullptr);
    });
}

void Aplicacion::registrarOrdenesDeCompartir() {
    // selector_ is looked up when the command runs, not when it is registered; at registration it
    // is still null.
    ordenes_.registrar("elegir_fuente", [this](const nlohmann::json& argumentos) {
        return selector_->elegir(argumentos);
    });
    ordenes_.registrar("cancelar_fuente", [this](const nlohmann::json&) {
        selector_->cancelar();
        return Resultado<nlohmann::json>::exito(nlohmann::json::object());
    });
}

// Runs when the server reports a change. The policy and the limits are replaced before the reload,
// so the new document starts under both. The reload also emits loadStarted, which releases what
// the old document had asked for.
void Aplicacion::seguirAlServidor() {
    manejador_->cambiarPolitica(servidor_->politica());
    limites_->cambiarOpciones(servidor_->opciones());
    // From the event loop, once the answer to the page is on its way: the document is loaded
    // again under the policy of the new server.
    QTimer::singleShot(0, pagina_.get(), [this] { pagina_->abrir(pagina_->documento()); });
}

// Main thread only, since it uses the bridge directly; the watcher thread gets here through a
// queued call. Without a bridge the event is lost, not kept for later.
void Aplicacion::emitirEvento(const QString& nombre, const QString& cargaJson) {
    if (puente_) puente_->emitirEvento(nombre, cargaJson);
}

// Needs puente_ to exist already, as the thread posts its events to that object. The key-state
// reader is created in the capture, so on the calling thread, and lives as long as the thread's
// function. The jthread supplies the stop token and requests the stop when it is destroyed.
void Aplicacion::arrancarVigilante() {
    vigilante_ = std::jthread([this, teclas = std::shared_ptr<EstadoDeTeclas>(
                                         crearEstadoDeTeclas())](std::stop_token parar) {
        const auto teclaAbajo = [&teclas](std::int32_t codigo) { return teclas->abajo(codigo); };
        // Events go out from the main thread; this thread touches no Qt object.
        const auto enElHiloPrincipal = [this](QString nombre, QString carga) {
            // The queued call runs on the thread that owns puente_. Name and payload are captured
            // by value because the watcher goes on without waiting for delivery.
            QMetaObject::invokeMethod(
                puente_.get(), [this, nombre, carga] { emitirEvento(nombre, carga); },
                Qt::QueuedConnection);
        };
        VigilanteDeTeclas combinacion(teclasVigiladas_, teclaAbajo, [&] {
            enElHiloPrincipal(QStringLiteral("atajo-de-teclas"), QStringLiteral("null"));
        });
        VigilanteDePulsacion paraHablar(teclaParaHablar_, teclaAbajo, [&](bool abajo) {
            enElHiloPrincipal(
                QStringLiteral("tecla-para-hablar"),
                abajo ? QStringLiteral(R"({"abajo":true})") : QStringLiteral(R"({"abajo":false})"));
        });
        // The mutex protects no data; the condition variable needs a lock to wait on. Waiting this
        // way, instead of sleeping, lets a stop request end a long period at once.
        std::mutex cerrojo;
        std::condition_variable_any espera;
        vigilarCadaPeriodo(
            parar,
            [&](std::stop_token token, std::chrono::milliseconds periodo) {
                std::unique_lock bloqueo(cerrojo);
                // Wakes early only when asked to stop.
                espera.wait_for(bloqueo, token, periodo, [] { return false; });
                // False once a stop was requested, true after a period that simply ran out.
                return !token.stop_requested();
            },
            [&, cadencia = CadenciaDeLaCombinacion{}](std::chrono::milliseconds dormido) mutable {
                // The talk key is checked on each pass, while the combination is checked only when
                // its own cadence, fed with the time slept, says so. The period can therefore
                // follow the talk key without speeding up the combination check. The lambda is
                // mutable because cadencia keeps its count between passes.
                if (cadencia.toca(dormido)) combinacion.mirar();
                paraHablar.mirar();
            },
            [this] { return periodoDeVigilancia(teclaParaHablar_); });
    });
}

// The order of construction matters. The sharing channel must have its port before the server
// opens with it, and the server must be open before its policy goes to the scheme handler. The
// profile comes next, then the page, the bridge and the selector, and the page is opened last.
void Aplicacion::crearVentana() {
    const QString rutaDelPerfil = QString::fromStdString(carpetaDelPerfil_);
    prepararComparticion();
    const QString guion = guionObligatorio();
    servidor_->abrir(escritorio_->puertoDeImagenes(), guion);
    manejador_ =
        std::make_unique<ManejadorDeEsquema>(documentosIncrustados(), servidor_->politica());
    // A profile with a name keeps its data on disk, and the paths that follow place that data
    // inside the profile folder. They are set before any page uses the profile.
    perfil_ = std::make_unique<QWebEngineProfile>(QStringLiteral("moltrex"));
    perfil_->setPersistentStoragePath(rutaDelPerfil);
    perfil_->setCachePath(rutaDelPerfil + QStringLiteral("/cache"));
    // The profile does not own the handler, so manejador_ has to outlive it; the members'
    // declaration order sees to that.
    perfil_->installUrlSchemeHandler(kEsquema, manejador_.get());
    limites_ = std::make_unique<LimitesDeLaPagina>(servidor_->opciones(), origen_.toString());
    limitarPerfil(*perfil_, *limites_);
    auto* ajustesWeb = perfil_->settings();
    // Lets the page start sound or video without a click first.
    ajustesWeb->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    ajustesWeb->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    ajustesWeb->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    ajustesWeb->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

    pagina_ = std::make_unique<PaginaPrincipal>(perfil_.get(), origen_);
    servidor_->rechazarCertificadosDe(*pagina_);
    QObject::connect(servidor_.get(), &ServidorDelGrupo::servidorCambiado,
                     [this] { seguirAlServidor(); });
    QWebEngineScript script;
    script.setName(QStringLiteral("puente"));
    script.setSourceCode(guion);
    // Runs before the document's own scripts, so the bridge is there when they start. It shares
    // the main world with the page and the web channel; in another world the page could not see
    // what the script defines.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    pagina_->scripts().insert(script);

    puente_ = std::make_unique<PuenteQt>(ordenes_, [this] {
        // True only while the page's address has the app's scheme, host and port. port() gives -1
        // when the address names none, so an explicit port on one side and none on the other do
        // not match.
        const QUrl url = pagina_->url();
        return url.scheme() == origen_.scheme() && url.host() == origen_.host() &&
               url.port() == origen_.port();
    });
    canal_ = std::make_unique<QWebChannel>();
    // The page finds the bridge under this name, so it has to agree with the script that connects
    // to the channel.
    canal_->registerObject(QStringLiteral("anfitrion"), puente_.get());
    pagina_->setWebChannel(canal_.get(), QWebEngineScript::MainWorld);
    selector_ = std::make_unique<SelectorDeFuentes>(
        *pagina_,
        [] {
            std::set<std::string> titulos;
            // Titles are collected at each call, so they follow later changes; windows with the
            // same title count once.
            for (const auto* ventana : QApplication::topLevelWidgets()) {
                titulos.insert(ventana->windowTitle().toStdString());
            }
            return titulos;
        },
        [this](const nlohmann::json& fuentes) {
            emitirEvento(QStringLiteral("fuentes-para-compartir"),
                         QString::fromStdString(nlohmann::json{{"fuentes", fuentes}}.dump()));
        });

    ventana_ = std::make_unique<VentanaPrincipal>(pagina_.get(), &Bandeja::disponible);
    ventana_->setWindowIcon(QApplication::windowIcon());
    // A new document starts with no watched keys and no system-wide shortcuts: what the ended
    // document asked for goes with it, and the keys reach other programs again. That holds
    // whether its render process ended or a new document starts loading in its place.
    const auto soltarLoDelDocumento = [this] {
        // The watcher thread keeps running; from here on it finds empty sets until the new
        // document sends its own keys.
        teclasVigiladas_.reemplazar({});
        teclaParaHablar_.reemplazar({});
        atajos_->anularTodos();
        selector_->cancelar();
        escritorio_->soltarLoDelDocumento();
        servidor_->renovar();
    };
    // One lost document can trigger this twice, when its process ends and again when the next load
    // starts, so each step has to work with nothing left to release.
    QObject::connect(pagina_.get(), &PaginaPrincipal::documentoPerdido, soltarLoDelDocumento);
    QObject::connect(pagina_.get(), &QWebEnginePage::loadStarted, soltarLoDelDocumento);
    // Opened after the connections above, because the first load emits loadStarted too and the
    // release then uses selector_, escritorio_ and servidor_.
    pagina_->abrir(QUrl(origen_.toString() + QStringLiteral("/index.html")));
    ventana_->show();
    ventana_->activateWindow();
}

void Aplicacion::prepararBandeja() {
    if (!Bandeja::disponible()) {
        std::fprintf(stderr,
                     "moltrex: no hay área de notificación; cerrar la ventana la minimizará.\n");
    }
    // Built even when no notification area was found; the message above does not end the start.
    bandeja_ = std::make_unique<Bandeja>(ventana_.get(), QApplication::windowIcon());
}

// The window comes first: the watcher posts to the bridge made with it, and the tray holds a
// pointer to the window.
int Aplicacion::ejecutar() {
    crearVentana();
    arrancarVigilante();
    prepararBandeja();
    return QApplication::exec();
}

}  // namespace moltrex
