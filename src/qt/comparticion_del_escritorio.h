#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace moltrex {

class CanalDeImagenes;
class Ordenes;
class PantallaDelEscritorio;
class SonidoParaCompartir;

// What a share takes from the desktop instead of the engine: the screen through the desktop's
// own picker where the engine cannot capture it (a Wayland session), its frames handed to the
// page over the host's loopback channel, and the other programs' sound as a virtual microphone
// the page captures. It gives the page its commands:
//   forma_de_compartir         {forma: "escritorio" | "selector" | "pantalla-entera",
//                              sonido: {disponible, motivo}}
//   compartir_escritorio       asks the desktop; the answer comes as "pantalla-del-escritorio"
//                              {estado: "lista", direccion} | {estado: "cancelada"} |
//                              {estado: "fallo", mensaje}
//   parar_escritorio           ends that share
//   abrir_sonido_de_pantalla   {etiqueta}: the input device the page captures
//   cerrar_sonido_de_pantalla
class ComparticionDelEscritorio {
public:
    using Emitir = std::function<void(const QString& nombre, const QString& cargaJson)>;

    ComparticionDelEscritorio(QString origenDeLaPagina, Emitir emitir);
    ~ComparticionDelEscritorio();
    ComparticionDelEscritorio(const ComparticionDelEscritorio&) = delete;
    ComparticionDelEscritorio& operator=(const ComparticionDelEscritorio&) = delete;

    void registrarOrdenes(Ordenes& ordenes);
    // The port the page's policy must let it reach; 0 when the channel could not open.
    int puertoDeImagenes() const;
    // What the ended document started goes with it; the next one gets a new secret.
    void soltarLoDelDocumento();

private:
    Emitir emitir_;
    std::unique_ptr<CanalDeImagenes> canal_;
    std::unique_ptr<PantallaDelEscritorio> pantalla_;
    std::unique_ptr<SonidoParaCompartir> sonido_;
};

}  // namespace moltrex
