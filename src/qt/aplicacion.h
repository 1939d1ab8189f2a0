#pragma once

#include <QApplication>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "invitacion.h"
#include "ordenes.h"
#include "politica.h"
#include "teclas_vigiladas.h"

class QWebChannel;
class QWebEngineProfile;

namespace moltrex {

class AtajosDeLaPagina;
class Bandeja;
class ComparticionDelEscritorio;
class LimitesDeLaPagina;
class ManejadorDeEsquema;
class PaginaPrincipal;
class PasarelaAlServidor;
class PuenteQt;
class SelectorDeFuentes;
class VentanaPrincipal;

struct AjustesDeCompilacion {
    bool desarrollo = false;  // page from the Vite dev server instead of the embedded copy
};

// The page's policy for these settings, the host's sockets it may use (the gateway only while
// there is an invitation) and the digest of the host's own script.
QString politicaDeLaPagina(const AjustesDeCompilacion& ajustes,
                           const std::optional<Invitacion>& invitacion,
                           const QString& guionDelPuente, int puertoDeImagenes = 0,
                           int puertoDeLaPasarela = 0);

// The host's last refusal of a server certificate, kept a few seconds for the page to ask why
// its request failed.
class UltimoRechazo {
public:
    using Reloj = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kVigencia{10};

    void anotar(std::string motivo, Reloj::time_point cuando);
    [[nodiscard]] std::optional<std::string> reciente(Reloj::time_point ahora) const;

private:
    std::string motivo_;
    std::optional<Reloj::time_point> cuando_;
};

// The running host: application object, profile, window `main` with its page and bridge, and
// the tray. Members are declared in the order they must be built; they go in reverse, so the
// page is released before its profile.
class Aplicacion {
public:
    Aplicacion(int& argc, char** argv, AjustesDeCompilacion ajustes);
    ~Aplicacion();

    // Shows the window, builds the tray, and runs the event loop; gives the exit status.
    int ejecutar();

private:
    void registrarOrdenes();
    void registrarOrdenesDeInvitacion();
    void registrarOrdenesDeCompartir();
    void registrarOrdenesDeLaVentana();
    void cambiarDeInvitacion(Invitacion invitacion);
    void prepararPasarela();
    [[nodiscard]] OpcionesDePolitica opcionesActuales() const;
    [[nodiscard]] QString politicaActual() const;
    void prepararComparticion();
    void crearVentana();
    void arrancarVigilante();
    void prepararBandeja();
    void emitirEvento(const QString& nombre, const QString& cargaJson);

    QApplication aplicacion_;
    AjustesDeCompilacion ajustes_;
    QUrl origen_;
    std::string carpetaDelPerfil_;
    std::optional<Invitacion> invitacion_;
    UltimoRechazo ultimoRechazo_;
    QString guion_;
    Ordenes ordenes_;
    TeclasVigiladas teclasVigiladas_;
    TeclasVigiladas teclaParaHablar_;
    std::unique_ptr<AtajosDeLaPagina> atajos_;
    // Before the page's policy, which names its port; after the bridge it emits through goes.
    std::unique_ptr<ComparticionDelEscritorio> escritorio_;
    std::unique_ptr<PasarelaAlServidor> pasarela_;  // likewise
    std::unique_ptr<ManejadorDeEsquema> manejador_;
    std::unique_ptr<LimitesDeLaPagina> limites_;  // outlives the profile that uses it
    std::unique_ptr<QWebEngineProfile> perfil_;
    std::unique_ptr<PaginaPrincipal> pagina_;
    std::unique_ptr<QWebChannel> canal_;
    std::unique_ptr<PuenteQt> puente_;
    std::unique_ptr<SelectorDeFuentes> selector_;  // answers the page's share requests
    std::unique_ptr<VentanaPrincipal> ventana_;
    std::jthread vigilante_;  // stops and is joined before the bridge it posts to goes
    std::unique_ptr<Bandeja> bandeja_;
};

}  // namespace moltrex
