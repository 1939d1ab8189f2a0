// Qt 6.7 and later hand the host each screen-share request with the screens and windows the
// engine can take. The request must be answered exactly once (a second answer ends the whole
// process in the engine), and never dropped nor answered with a row that is not there: either
// would share the primary screen without anybody choosing it.
#include <QAbstractListModel>
#include <QWebEngineDesktopMediaRequest>
#include <QWebEnginePage>
#include <optional>
#include <utility>
#include <vector>

#include "fuentes_para_compartir.h"
#include "selector_de_fuentes.h"

namespace moltrex {

namespace {

std::vector<std::string> nombres(const QAbstractListModel* modelo) {
    std::vector<std::string> filas;
    for (int fila = 0; fila < modelo->rowCount(); ++fila) {
        filas.push_back(modelo->data(modelo->index(fila, 0)).toString().toStdString());
    }
    return filas;
}

}  // namespace

struct SelectorDeFuentes::Estado {
    TitulosPropios titulosPropios;
    Ofrecer ofrecer;
    // Kept until answered: the copy is what keeps the request (and its lists) alive.
    std::optional<QWebEngineDesktopMediaRequest> pendiente;
    std::vector<FuenteParaCompartir> ofrecidas;
    QObject contexto;  // the connection to the page goes with this state

    std::vector<FuenteParaCompartir> listar(const QWebEngineDesktopMediaRequest& peticion) const {
        return listarFuentes(nombres(peticion.screensModel()), nombres(peticion.windowsModel()),
                             titulosPropios());
    }

    void cancelarPendiente() {
        if (auto peticion = std::exchange(pendiente, std::nullopt)) peticion->cancel();
        ofrecidas.clear();
    }
};

SelectorDeFuentes::SelectorDeFuentes(QWebEnginePage& pagina, TitulosPropios titulosPropios,
                                     Ofrecer ofrecer)
    : estado_(std::make_unique<Estado>()) {
    estado_->titulosPropios = std::move(titulosPropios);
    estado_->ofrecer = std::move(ofrecer);
    QObject::connect(&pagina, &QWebEnginePage::desktopMediaRequested, &estado_->contexto,
                     [estado = estado_.get()](const QWebEngineDesktopMediaRequest& peticion) {
                         // A new request replaces one nobody answered: that one shares nothing.
                         estado->cancelarPendiente();
                         estado->pendiente = peticion;
                         estado->ofrecidas = estado->listar(peticion);
                         estado->ofrecer(fuentesComoJson(estado->ofrecidas));
                     });
}

SelectorDeFuentes::~SelectorDeFuentes() { estado_->cancelarPendiente(); }

const char* SelectorDeFuentes::forma() { return "selector"; }

Resultado<nlohmann::json> SelectorDeFuentes::elegir(const nlohmann::json& argumentos) {
    const auto eleccion = leerEleccion(argumentos);
    if (!eleccion) return Resultado<nlohmann::json>::fallo(eleccion.error());
    if (!estado_->pendiente) {
        return Resultado<nlohmann::json>::fallo("No hay nada por elegir: no se compartió nada.");
    }
    // Answered here whatever happens, and only here.
    const auto peticion = *std::exchange(estado_->pendiente, std::nullopt);
    const auto ofrecidas = std::exchange(estado_->ofrecidas, {});
    // What was offered, and still stands in the engine's lists as it was offered.
    const auto fila = filaElegida(ofrecidas, eleccion.valor());
    const auto sigue = filaElegida(estado_->listar(peticion), eleccion.valor());
    const bool ventana = eleccion.valor().tipo == TipoDeFuente::ventana;
    auto* modelo = ventana ? peticion.windowsModel() : peticion.screensModel();
    const auto indice = fila && sigue ? modelo->index(*fila, 0) : QModelIndex();
    if (!indice.isValid()) {
        peticion.cancel();
        return Resultado<nlohmann::json>::fallo(
            "Lo que elegiste ya no está: no se compartió nada.");
    }
    if (ventana) {
        peticion.selectWindow(indice);
    } else {
        peticion.selectScreen(indice);
    }
    return Resultado<nlohmann::json>::exito(nlohmann::json::object());
}

void SelectorDeFuentes::cancelar() { estado_->cancelarPendiente(); }

}  // namespace moltrex
