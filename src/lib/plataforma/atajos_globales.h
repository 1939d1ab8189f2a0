#pragma once

#include <functional>
#include <memory>
#include <string>

#include "resultado.h"

namespace moltrex {

// The system-wide shortcut facility: shortcuts of modifiers and one key that reach the program
// whichever program has the focus. `aviso` is called on the main thread with the shortcut's
// string and true when it is pressed, false when it is released.
class AtajosGlobales {
public:
    using Aviso = std::function<void(const std::string& atajo, bool pulsado)>;

    virtual ~AtajosGlobales() = default;
    // True when this call registered the shortcut; false when it was registered already, which
    // succeeds and changes nothing.
    virtual Resultado<bool> registrar(const std::string& atajo) = 0;
    // True when this call unregistered the shortcut; false when it was not registered, which
    // succeeds and changes nothing.
    virtual Resultado<bool> anular(const std::string& atajo) = 0;
    // Whether a shortcut on this physical key (a code such as "KeyM" or "NumpadEnter") can be
    // registered here, on this keyboard.
    virtual bool conoceTecla(const std::string& codigo) const = 0;
};

std::unique_ptr<AtajosGlobales> crearAtajosGlobales(AtajosGlobales::Aviso aviso);

}  // namespace moltrex
