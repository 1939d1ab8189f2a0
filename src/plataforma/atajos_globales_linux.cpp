// Qt's headers go first: Xlib's macros (Bool, Status...) would break them.
#include <QString>
#include <QtGlobal>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <cstdio>

#include "formas_de_atajos_linux.h"

namespace moltrex {

namespace {

bool hayServidorX() {
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) return false;
    XCloseDisplay(pantalla);
    return true;
}

// Nothing hears the shortcuts: the page uses its own window's keys, and says so.
class SinAtajos : public AtajosGlobales {
public:
    FormaDeAtajos forma() const override { return FormaDeAtajos::ninguna; }
    Resultado<bool> registrar(const std::string&) override {
        return Resultado<bool>::fallo(
            "Este escritorio no deja oír atajos mientras usas otro programa.");
    }
    Resultado<bool> anular(const std::string&) override { return Resultado<bool>::exito(false); }
    bool conoceTecla(const std::string&) const override { return false; }
    bool leeTeclas() const override { return false; }
};

}  // namespace

std::unique_ptr<AtajosGlobales> crearAtajosGlobales(AtajosGlobales::Avisos avisos) {
    SesionDeEscritorio sesion;
    sesion.wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") ||
                     !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    sesion.pantallaX = hayServidorX();
    sesion.portal = sesion.wayland && hayPortalDeAtajos();
    // The channel is opened only when it is the form: it is tried in its place.
    sesion.canal = true;
    std::unique_ptr<AtajosGlobales> atajos;
    switch (elegirFormaDeAtajos(sesion)) {
        case FormaDeAtajos::x11:
            atajos = crearAtajosX11(std::move(avisos));
            break;
        case FormaDeAtajos::portal:
            atajos = crearAtajosDelPortal(std::move(avisos));
            break;
        case FormaDeAtajos::orden:
            atajos = crearAtajosPorOrden(std::move(avisos));
            break;
        case FormaDeAtajos::windows:
        case FormaDeAtajos::ninguna:
            break;
    }
    if (!atajos) atajos = std::make_unique<SinAtajos>();
    std::fprintf(stderr, "moltrex: atajos: %s\n", nombreDeForma(atajos->forma()).data());
    std::fflush(stderr);
    return atajos;
}

}  // namespace moltrex
