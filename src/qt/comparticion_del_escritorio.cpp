/*
 * Joins the desktop stream, the image channel and the shared sound, and offers them to the page as
 * commands. Frames pass from the stream's thread to the channel by queued call, while changes of
 * state reach the page as one event whose "estado" is "lista", "cancelada" or "fallo". Success
 * from "compartir_escritorio" says only that the start was requested; the outcome comes in that
 * event.
 */
#include "comparticion_del_escritorio.h"

#include <QMetaObject>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "canal_de_imagenes.h"
#include "ordenes.h"
#include "pantalla_del_escritorio.h"
#include "selector_de_fuentes.h"
#include "sonido_para_compartir.h"

namespace moltrex {

namespace {

const QString kEvento = QStringLiteral("pantalla-del-escritorio");

QString comoTexto(const nlohmann::json& valor) { return QString::fromStdString(valor.dump()); }

}  // namespace

ComparticionDelEscritorio::ComparticionDelEscritorio(QString origenDeLaPagina, Emitir emitir)
    : emitir_(std::move(emitir)),
      canal_(std::make_unique<CanalDeImagenes>(std::move(origenDeLaPagina))) {
    if (!canal_->abrir()) {
        std::fprintf(stderr, "moltrex: no se pudo abrir el canal de imágenes de la pantalla\n");
        std::fflush(stderr);
    }
    // Makes the first secret, so an address exists before any document asks for it. If listening
    // failed the address stays empty, and "compartir_escritorio" answers with a failure.
    canal_->renovar();
    auto* canal = canal_.get();
    PantallaDelEscritorio::Avisos avisos;
    avisos.lista = [this] {
        emitir_(kEvento,
                comoTexto({{"estado", "lista"}, {"direccion", canal_->direccion().toStdString()}}));
    };
    avisos.cancelada = [this] { emitir_(kEvento, comoTexto({{"estado", "cancelada"}})); };
    avisos.fallo = [this](const std::string& motivo) {
        // Ends the connection before the page hears of the failure, so no later frame follows the
        // event.
        canal_->cerrarConexion();
        emitir_(kEvento, comoTexto({{"estado", "fallo"}, {"mensaje", motivo}}));
    };
    // libre reads only atomics, so the stream can ask from its own thread.
    avisos.quiere = [canal] { return canal->libre(); };
    // From the stream's thread to the channel's.
    avisos.imagen = [canal](QByteArray imagen) {
        // The socket must be used on the channel's thread. The frame is moved into the queued
        // call, which Qt discards if the channel is destroyed first.
        QMetaObject::invokeMethod(
            canal, [canal, imagen = std::move(imagen)] { canal->enviar(imagen); },
            Qt::QueuedConnection);
    };
    pantalla_ = crearPantallaDelEscritorio(std::move(avisos));
    sonido_ = crearSonidoParaCompartir(&esProcesoPropio);
}

ComparticionDelEscritorio::~ComparticionDelEscritorio() {
    // The stream first: its thread posts to the channel.
    pantalla_.reset();
    sonido_.reset();
}

int ComparticionDelEscritorio::puertoDeImagenes() const { return canal_->puerto(); }

void ComparticionDelEscritorio::soltarLoDelDocumento() {
    // The stream stops before the secret changes. renovar closes the connection, so frames still
    // queued find none and enviar drops them.
    pantalla_->parar();
    sonido_->cerrar();
    canal_->renovar();
}

void ComparticionDelEscritorio::registrarOrdenes(Ordenes& ordenes) {
    using R = Resultado<nlohmann::json>;
    // How a share takes the screen here ("escritorio", or the engine's own forms), and whether
    // the host gives its sound: {disponible, motivo}, the motivo only where it cannot.
    ordenes.registrar("forma_de_compartir", [this](const nlohmann::json&) {
        const auto sonido = sonido_->disponibilidad();
        return R::exito(
            {{"forma", pantalla_->disponible() ? "escritorio" : SelectorDeFuentes::forma()},
             {"sonido", {{"disponible", sonido.disponible}, {"motivo", sonido.motivo}}}});
    });
    ordenes.registrar("compartir_escritorio", [this](const nlohmann::json&) {
        if (!pantalla_->disponible()) {
            return R::fallo("Este escritorio no deja compartir la pantalla.");
        }
        if (canal_->direccion().isEmpty()) {
            return R::fallo("No se pudo preparar el canal de la pantalla.");
        }
        pantalla_->empezar();
        return R::exito(nlohmann::json::object());
    });
    ordenes.registrar("parar_escritorio", [this](const nlohmann::json&) {
        pantalla_->parar();
        canal_->cerrarConexion();
        return R::exito(nlohmann::json::object());
    });
    ordenes.registrar("abrir_sonido_de_pantalla", [this](const nlohmann::json&) {
        // The page gets a label for the opened sound, or the reason it could not be opened.
        auto etiqueta = sonido_->abrir();
        if (!etiqueta) return R::fallo(etiqueta.error());
        return R::exito({{"etiqueta", etiqueta.valor()}});
    });
    ordenes.registrar("cerrar_sonido_de_pantalla", [this](const nlohmann::json&) {
        sonido_->cerrar();
        return R::exito(nlohmann::json::object());
    });
}

}  // namespace moltrex
