/*
 * Builds the desktop host around one web page and runs it. The constructor sets up the application
 * object and the page's commands; ejecutar then creates the profile, page, bridge and window,
 * starts the key-watching thread, adds the tray and enters the event loop. Page requests arrive
 * through the commands in ordenes_, and shortcut events go back through puente_. The watched keys
 * are shared state: a command sets them, the watcher is built on them, and losing the document
 * clears them.
 */
#include "aplicacion.h"

#include <QDir>
#include <QMetaObject>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "atajo_global.h"
#include "atajos_de_la_pagina.h"
#include "bandeja.h"
#include "carpetas.h"
#include "esquema.h"
#include "icono.h"
#include "limites.h"
#include "pagina.h"
#include "plataforma/atajos_globales.h"
#include "plataforma/estado_de_teclas.h"
#include "plataforma/senales.h"
#include "politica.h"
#include "puente_qt.h"
#include "ventana.h"

namespace moltrex {

namespace {

// Turns a missing bridge script into an exception, since the window cannot be built without it.
QString guionObligatorio() {
    auto guion = guionDelPuente();
    if (!guion) throw std::runtime_error(guion.error());
    return guion.valor();
}

// A variable that is set but empty gives an empty string, not nullopt.
std::optional<std::string> leerVariable(const char* nombre) {
    if (!qEnvironmentVariableIsSet(nombre)) return std::nullopt;
    return qEnvironmentVariable(nombre).toStdString();
}

OpcionesDePolitica opcionesDePolitica(const AjustesDeCompilacion& ajustes) {
    OpcionesDePolitica opciones;
    opciones.servidor = ajustes.servidor.toStdString();
    opciones.servidorDesarrollo = ajustes.servidorDesarrollo.toStdString();
    opciones.desarrollo = ajustes.desarrollo;
    return opciones;
}

}  // namespace

// The digest must come from the very text that is injected, because changing one byte changes it.
// That is why crearVentana reads the script once and uses that copy for both.
QString politicaDeLaPagina(const AjustesDeCompilacion& ajustes, const QString& guion) {
    OpcionesDePolitica opciones = opcionesDePolitica(ajustes);
    opciones.digestos.push_back(digestoDeGuion(guion).toStdString());
    return QString::fromStdString(politicaDeContenido(opciones));
}

// Initialisation follows the declaration order in the class: the application object comes before
// the other members, and origen_ reads ajustes_, not the parameter, which has been moved from by
// then.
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
    // Leaving the event loop this way makes ejecutar return 0, so the members are still destroyed
    // in order.
    terminarOrdenadamenteConSenales([] { QCoreApplication::exit(0); });
    registrarOrdenes();
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
Aplicacion::~Aplicacion() = default;

void Aplicacion::registrarOrdenes() {
    // The system-wide shortcut facility starts empty: every shortcut comes from the page.
    atajos_ = std::make_unique<AtajosDeLaPagina>(
        crearAtajosGlobales([this](const std::string& atajo, bool pulsado) {
            // The bridge does not exist until crearVentana has run; a key event before that is
            // dropped.
            if (puente_) {
                puente_->emitirAtajo(
                    QString::fromStdString(atajo),
                    pulsado ? QStringLiteral("Pressed") : QStringLiteral("Released"));
            }
        }));
    ordenes_.registrar("registrar_atajos", [this](const nlohmann::json& argumentos) {
        return registrarAtajos(*atajos_, argumentos);
    });
    ordenes_.registrar("anular_atajos", [this](const nlohmann::json& argumentos) {
        return anularAtajos(*atajos_, argumentos);
    });
    ordenes_.registrar("vigilar_teclas", [this](const nlohmann::json& argumentos) {
        return vigilarTeclas(teclasVigiladas_, argumentos);
    });
}

void Aplicacion::emitirEvento(const QString& nombre, const QString& cargaJson) {
    if (puente_) puente_->emitirEvento(nombre, cargaJson);
}

void Aplicacion::arrancarVigilante() {
    // The key reader is created on the calling thread, before the new one starts, and the closure
    // keeps it alive for as long as the thread runs.
    vigilante_ = std::jthread([this, teclas = std::shared_ptr<EstadoDeTeclas>(
                                         crearEstadoDeTeclas())](std::stop_token parar) {
        VigilanteDeTeclas vigilante(
            teclasVigiladas_, [&teclas](std::int32_t codigo) { return teclas->abajo(codigo); },
            [this] {
                // The event goes out from the main thread; this thread touches no Qt object.
                QMetaObject::invokeMethod(
                    puente_.get(),
                    [this] {
                        emitirEvento(QStringLiteral("atajo-de-teclas"), QStringLiteral("null"));
                    },
                    Qt::QueuedConnection);
            });
        // The mutex guards no data; the condition variable needs a lock to wait on.
        std::mutex cerrojo;
        std::condition_variable_any espera;
        // Pauses between two readings of the keys. The predicate is constantly false, so a normal
        // wait lasts the full period and returns true to continue; a stop request cuts it short
        // and returns false.
        vigilante.vigilar(parar, [&](std::stop_token token, std::chrono::milliseconds periodo) {
            std::unique_lock bloqueo(cerrojo);
            // Wakes early only when asked to stop.
            espera.wait_for(bloqueo, token, periodo, [] { return false; });
            return !token.stop_requested();
        });
    });
}

// Order matters here: whatever the page depends on is in place before the page is opened at the
// end. Throws when there is no profile folder or no bridge script.
void Aplicacion::crearVentana() {
    const auto carpeta = carpetaDelPerfil(leerVariable);
    if (!carpeta) throw std::runtime_error("no se sabe dónde guardar el perfil (falta HOME)");
    const QString rutaDelPerfil = QString::fromStdString(*carpeta);
    QDir().mkpath(rutaDelPerfil);

    const QString guion = guionObligatorio();
    manejador_ = std::make_unique<ManejadorDeEsquema>(documentosIncrustados(),
                                                      politicaDeLaPagina(ajustes_, guion));
    // Giving the profile a name makes it a disk-based one; an unnamed profile would be off the
    // record and keep nothing between runs.
    perfil_ = std::make_unique<QWebEngineProfile>(QStringLiteral("moltrex"));
    perfil_->setPersistentStoragePath(rutaDelPerfil);
    perfil_->setCachePath(rutaDelPerfil + QStringLiteral("/cache"));
    perfil_->installUrlSchemeHandler(kEsquema, manejador_.get());
    limites_ =
        std::make_unique<LimitesDeLaPagina>(opcionesDePolitica(ajustes_), origen_.toString());
    limitarPerfil(*perfil_, *limites_);
    auto* ajustesWeb = perfil_->settings();
    // Lets sound start without a click on the page first.
    ajustesWeb->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    ajustesWeb->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    ajustesWeb->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    ajustesWeb->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

    pagina_ = std::make_unique<PaginaPrincipal>(perfil_.get(), origen_);
    QWebEngineScript script;
    script.setName(QStringLiteral("puente"));
    script.setSourceCode(guion);
    // Runs before the document's own scripts, so they find the bridge ready. It shares the main
    // world with them and with the web channel set below; in an isolated world the page could not
    // see what it defines.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    pagina_->scripts().insert(script);

    // Compares scheme, host and port with the page's address at the moment of the call, so the
    // answer changes when the page navigates. The path is ignored, and a port that neither address
    // names is -1 on both sides.
    puente_ = std::make_unique<PuenteQt>(ordenes_, [this] {
        const QUrl url = pagina_->url();
        return url.scheme() == origen_.scheme() && url.host() == origen_.host() &&
               url.port() == origen_.port();
    });
    canal_ = std::make_unique<QWebChannel>();
    canal_->registerObject(QStringLiteral("anfitrion"), puente_.get());
    pagina_->setWebChannel(canal_.get(), QWebEngineScript::MainWorld);

    // The function itself is passed, not its result, so availability can be asked again later.
    ventana_ = std::make_unique<VentanaPrincipal>(pagina_.get(), &Bandeja::disponible);
    ventana_->setWindowIcon(QApplication::windowIcon());
    // A new document starts with no watched keys and no system-wide shortcuts: what the ended
    // document asked for goes with it, and the keys reach other programs again.
    QObject::connect(pagina_.get(), &PaginaPrincipal::documentoPerdido, [this] {
        teclasVigiladas_.reemplazar({});
        atajos_->anularTodos();
    });
    // Opened only now, so that the first document already gets the script, the channel and the
    // documentoPerdido handler.
    pagina_->abrir(QUrl(origen_.toString() + QStringLiteral("/index.html")));
    ventana_->show();
    ventana_->activateWindow();
}

void Aplicacion::prepararBandeja() {
    if (!Bandeja::disponible()) {
        std::fprintf(stderr,
                     "moltrex: no hay área de notificación; cerrar la ventana la minimizará.\n");
    }
    // Built even when the message above was printed.
    bandeja_ = std::make_unique<Bandeja>(ventana_.get(), QApplication::windowIcon());
}

// The watcher posts to the bridge and the tray takes the window, so crearVentana must come first.
// Its exceptions pass through to the caller.
int Aplicacion::ejecutar() {
    crearVentana();
    arrancarVigilante();
    prepararBandeja();
    return QApplication::exec();
}

}  // namespace moltrex
