#pragma once

#include <QApplication>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <thread>

#include "ordenes.h"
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
class PuenteQt;
class SelectorDeFuentes;
class ServidorDelGrupo;
class VentanaPrincipal;

struct AjustesDeCompilacion {
    bool desarrollo = false;  // page from the Vite dev server instead of the embedded copy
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
    void registrarOrdenesDeCompartir();
    void registrarOrdenesDeLaVentana();
    void seguirAlServidor();
    void prepararComparticion();
    void crearVentana();
    void arrancarVigilante();
    void prepararBandeja();
    void emitirEvento(const QString& nombre, const QString& cargaJson);

    QApplication aplicacion_;
    AjustesDeCompilacion ajustes_;
    QUrl origen_;
    std::string carpetaDelPerfil_;
    Ordenes ordenes_;
    TeclasVigiladas teclasVigiladas_;
    TeclasVigiladas teclaParaHablar_;
    std::unique_ptr<AtajosDeLaPagina> atajos_;
    // Before the page's policy, which names its port; after the bridge it emits through goes.
    std::unique_ptr<ComparticionDelEscritorio> escritorio_;
    std::unique_ptr<ServidorDelGrupo> servidor_;  // likewise: the policy names its gateway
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
