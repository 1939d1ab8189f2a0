#include "aplicacion.h"

#include <QDir>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>
#include <stdexcept>

#include "bandeja.h"
#include "carpetas.h"
#include "esquema.h"
#include "icono.h"
#include "pagina.h"
#include "plataforma/senales.h"
#include "politica.h"
#include "puente_qt.h"
#include "ventana.h"

namespace moltrex {

namespace {

QString guionObligatorio() {
    auto guion = guionDelPuente();
    if (!guion) throw std::runtime_error(guion.error());
    return guion.valor();
}

std::optional<std::string> leerVariable(const char* nombre) {
    if (!qEnvironmentVariableIsSet(nombre)) return std::nullopt;
    return qEnvironmentVariable(nombre).toStdString();
}

}  // namespace

QString politicaDeLaPagina(const AjustesDeCompilacion& ajustes, const QString& guion) {
    OpcionesDePolitica opciones;
    opciones.servidor = ajustes.servidor.toStdString();
    opciones.servidorDesarrollo = ajustes.servidorDesarrollo.toStdString();
    opciones.desarrollo = ajustes.desarrollo;
    opciones.digestos.push_back(digestoDeGuion(guion).toStdString());
    return QString::fromStdString(politicaDeContenido(opciones));
}

Aplicacion::Aplicacion(int& argc, char** argv, AjustesDeCompilacion ajustes)
    : aplicacion_(argc, argv),
      ajustes_(std::move(ajustes)),
      origen_(ajustes_.desarrollo ? QString::fromLatin1(kServidorDeDesarrollo)
                                  : kOrigenDeLaAplicacion) {
    QApplication::setApplicationName(QStringLiteral("moltrex"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QApplication::setOrganizationName(QStringLiteral("dorvel"));
    QApplication::setWindowIcon(iconoDeLaAplicacion());
    // The window hides on close and the process ends only through the tray's "Salir".
    QApplication::setQuitOnLastWindowClosed(false);
    terminarOrdenadamenteConSenales([] { QCoreApplication::exit(0); });
    registrarOrdenes();
}

Aplicacion::~Aplicacion() = default;

void Aplicacion::registrarOrdenes() {
    // The page's own shortcut registrations; the system-wide facility behind them is not
    // wired on this platform yet, so they are answered with a clear refusal.
    const auto sinFacilidad = [](const nlohmann::json&) {
        return Resultado<nlohmann::json>::fallo(
            "Los atajos globales aún no están disponibles en este sistema.");
    };
    ordenes_.registrar("registrar_atajos", sinFacilidad);
    ordenes_.registrar("anular_atajos", [](const nlohmann::json&) {
        return Resultado<nlohmann::json>::exito(nullptr);
    });
}

void Aplicacion::crearVentana() {
    const auto carpeta = carpetaDelPerfil(leerVariable);
    if (!carpeta) throw std::runtime_error("no se sabe dónde guardar el perfil (falta HOME)");
    const QString rutaDelPerfil = QString::fromStdString(*carpeta);
    QDir().mkpath(rutaDelPerfil);

    const QString guion = guionObligatorio();
    manejador_ = std::make_unique<ManejadorDeEsquema>(documentosIncrustados(),
                                                      politicaDeLaPagina(ajustes_, guion));
    perfil_ = std::make_unique<QWebEngineProfile>(QStringLiteral("moltrex"));
    perfil_->setPersistentStoragePath(rutaDelPerfil);
    perfil_->setCachePath(rutaDelPerfil + QStringLiteral("/cache"));
    perfil_->installUrlSchemeHandler(kEsquema, manejador_.get());
    auto* ajustesWeb = perfil_->settings();
    ajustesWeb->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    ajustesWeb->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    ajustesWeb->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

    pagina_ = std::make_unique<PaginaPrincipal>(perfil_.get(), origen_);
    QWebEngineScript script;
    script.setName(QStringLiteral("puente"));
    script.setSourceCode(guion);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    pagina_->scripts().insert(script);

    puente_ = std::make_unique<PuenteQt>(ordenes_, [this] {
        const QUrl url = pagina_->url();
        return url.scheme() == origen_.scheme() && url.host() == origen_.host() &&
               url.port() == origen_.port();
    });
    canal_ = std::make_unique<QWebChannel>();
    canal_->registerObject(QStringLiteral("anfitrion"), puente_.get());
    pagina_->setWebChannel(canal_.get(), QWebEngineScript::MainWorld);

    ventana_ = std::make_unique<VentanaPrincipal>(pagina_.get(), &Bandeja::disponible);
    ventana_->setWindowIcon(QApplication::windowIcon());
    pagina_->load(QUrl(origen_.toString() + QStringLiteral("/index.html")));
    ventana_->show();
    ventana_->activateWindow();
}

void Aplicacion::prepararBandeja() {
    if (!Bandeja::disponible()) {
        std::fprintf(stderr,
                     "moltrex: no hay área de notificación; cerrar la ventana la minimizará.\n");
    }
    bandeja_ = std::make_unique<Bandeja>(ventana_.get(), QApplication::windowIcon());
}

int Aplicacion::ejecutar() {
    crearVentana();
    prepararBandeja();
    return QApplication::exec();
}

}  // namespace moltrex
