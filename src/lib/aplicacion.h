#pragma once

#include <QApplication>
#include <QString>
#include <QUrl>
#include <memory>
#include <thread>

#include "ordenes.h"
#include "teclas_vigiladas.h"

class QWebChannel;
class QWebEngineProfile;

namespace moltrex {

class AtajosDeLaPagina;
class Bandeja;
class LimitesDeLaPagina;
class ManejadorDeEsquema;
class PaginaPrincipal;
class PuenteQt;
class VentanaPrincipal;

struct AjustesDeCompilacion {
    QString servidor;            // MOLTREX_SERVER_HOST
    QString servidorDesarrollo;  // the development policy's second token-service machine
    bool desarrollo = false;     // page from the Vite dev server instead of the embedded copy
};

// The page's policy for these settings, with the digest of the host's own script.
QString politicaDeLaPagina(const AjustesDeCompilacion& ajustes, const QString& guionDelPuente);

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
    void crearVentana();
    void arrancarVigilante();
    void prepararBandeja();
    void emitirEvento(const QString& nombre, const QString& cargaJson);

    QApplication aplicacion_;
    AjustesDeCompilacion ajustes_;
    QUrl origen_;
    Ordenes ordenes_;
    TeclasVigiladas teclasVigiladas_;
    std::unique_ptr<AtajosDeLaPagina> atajos_;
    std::unique_ptr<ManejadorDeEsquema> manejador_;
    std::unique_ptr<LimitesDeLaPagina> limites_;  // outlives the profile that uses it
    std::unique_ptr<QWebEngineProfile> perfil_;
    std::unique_ptr<PaginaPrincipal> pagina_;
    std::unique_ptr<QWebChannel> canal_;
    std::unique_ptr<PuenteQt> puente_;
    std::unique_ptr<VentanaPrincipal> ventana_;
    std::jthread vigilante_;  // stops and is joined before the bridge it posts to goes
    std::unique_ptr<Bandeja> bandeja_;
};

}  // namespace moltrex
