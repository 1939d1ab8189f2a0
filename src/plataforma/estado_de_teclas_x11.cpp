#include <X11/Xlib.h>

#include <array>

#include "estado_de_teclas.h"
#include "teclas_virtuales.h"
#include "teclas_x11.h"

namespace moltrex {

namespace {

// A connection of its own, used only by the watcher thread.
class EstadoDeTeclasX11 : public EstadoDeTeclas {
public:
    EstadoDeTeclasX11() : pantalla_(XOpenDisplay(nullptr)) {}
    ~EstadoDeTeclasX11() override {
        if (pantalla_ != nullptr) XCloseDisplay(pantalla_);
    }
    EstadoDeTeclasX11(const EstadoDeTeclasX11&) = delete;
    EstadoDeTeclasX11& operator=(const EstadoDeTeclasX11&) = delete;

    bool abajo(std::int32_t teclaVirtual) override {
        if (pantalla_ == nullptr) return false;
        const std::string codigo = codigoDeTeclaVirtual(teclaVirtual);
        if (codigo.empty()) return false;
        std::array<char, 32> mapa{};
        XQueryKeymap(pantalla_, mapa.data());
        for (const KeyCode tecla : codigosDeTecla(pantalla_, codigo)) {
            if ((mapa[tecla / 8] & (1 << (tecla % 8))) != 0) return true;
        }
        return false;
    }

private:
    Display* pantalla_;
};

}  // namespace

std::unique_ptr<EstadoDeTeclas> crearEstadoDeTeclas() {
    return std::make_unique<EstadoDeTeclasX11>();
}

void prepararPlataforma() {
    // The watcher thread and the shortcut facility use connections of their own beside the
    // toolkit's; Xlib must know it is used from several threads before its first call.
    XInitThreads();
}

}  // namespace moltrex
