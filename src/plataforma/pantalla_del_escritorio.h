#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>

namespace moltrex {

// A screen share that the desktop itself takes, where the engine cannot: on a Wayland session,
// the screen-cast portal's own picker (a screen or a window) and the PipeWire stream it makes.
// One form per platform: pantalla_del_escritorio_linux.cpp, pantalla_del_escritorio_windows.cpp
// (none: the engine takes the screen there).
class PantallaDelEscritorio {
public:
    struct Avisos {
        // The stream runs; frames follow.
        std::function<void()> lista;
        // Nothing is shared: the user cancelled the desktop's dialog.
        std::function<void()> cancelada;
        // It could not start, or it stopped without being asked: why, in Spanish.
        std::function<void(const std::string& motivo)> fallo;
        // Whether a frame is wanted now; asked from the stream's own thread.
        std::function<bool()> quiere;
        // One frame as the page reads it (empaquetarImagen), from the stream's own thread.
        std::function<void(QByteArray imagen)> imagen;
    };

    virtual ~PantallaDelEscritorio() = default;

    // Whether shares go this way in this session.
    virtual bool disponible() const = 0;
    // Asks the desktop; the answer comes through the notices. A share already running or being
    // asked for is ended first.
    virtual void empezar() = 0;
    // Ends the share and its portal session, if there is one; no notice follows.
    virtual void parar() = 0;
};

// Where the engine takes the screen by itself (off a Wayland session, and on Windows).
class SinPantallaDelEscritorio : public PantallaDelEscritorio {
public:
    explicit SinPantallaDelEscritorio(Avisos avisos) : avisos_(std::move(avisos)) {}
    bool disponible() const override { return false; }
    void empezar() override { avisos_.fallo("Este escritorio no deja compartir la pantalla."); }
    void parar() override {}

private:
    Avisos avisos_;
};

std::unique_ptr<PantallaDelEscritorio> crearPantallaDelEscritorio(
    PantallaDelEscritorio::Avisos avisos);

}  // namespace moltrex
