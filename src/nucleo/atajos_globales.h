#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "forma_de_atajos.h"
#include "moltrex/resultado.h"

namespace moltrex {

// The one owner of the call's shortcuts in the host: the mute shortcut and the push-to-talk key,
// heard whichever program has the focus, in the form the session offers (one file per form).
// Every notice comes on the main thread.
class AtajosGlobales {
public:
    // The shortcut's string and true when it is pressed, false when it is released.
    using Aviso = std::function<void(const std::string& atajo, bool pulsado)>;
    // The push-to-talk key held (true) or let go.
    using Hablar = std::function<void(bool abajo)>;
    // What `estado` tells changed (the desktop bound other keys, say).
    using Cambio = std::function<void()>;
    struct Avisos {
        Aviso atajo{};
        Hablar hablar{};
        Cambio cambio{};
    };

    virtual ~AtajosGlobales() = default;
    virtual FormaDeAtajos forma() const = 0;
    // True when this call registered the shortcut; false when it was registered already, which
    // succeeds and changes nothing.
    virtual Resultado<bool> registrar(const std::string& atajo) = 0;
    // True when this call unregistered the shortcut; false when it was not registered, which
    // succeeds and changes nothing.
    virtual Resultado<bool> anular(const std::string& atajo) = 0;
    // Whether a shortcut on this physical key (a code such as "KeyM" or "NumpadEnter") can be
    // registered here, on this keyboard.
    virtual bool conoceTecla(const std::string& codigo) const = 0;
    // Whether the key watcher, which reads the state of every key, sees keys pressed in other
    // programs here: chords of several keys depend on it.
    virtual bool leeTeclas() const { return true; }
    // Hears the push-to-talk key `atajo` (its watcher codes in `teclas`) itself, telling through
    // Avisos::hablar: true when it does, false when the key watcher is to read it. An empty
    // `atajo` stops, and a key held then counts as let go.
    virtual Resultado<bool> hablarCon(const std::string& atajo,
                                      const std::vector<std::int32_t>& teclas) {
        (void)atajo;
        (void)teclas;
        return Resultado<bool>::exito(false);
    }
    // What the settings screen tells of the form: the keys the desktop reports, the lines to
    // bind... An object; the form's name is added by the caller.
    virtual nlohmann::json estado() const { return nlohmann::json::object(); }
    // Opens the desktop's own dialog for these shortcuts, where it has one.
    virtual Resultado<bool> configurar() {
        return Resultado<bool>::fallo(
            "Este escritorio no tiene un diálogo para cambiar los atajos.");
    }
};

// The form this session offers (on Linux chosen at run time: X11, the portal or the commands).
std::unique_ptr<AtajosGlobales> crearAtajosGlobales(AtajosGlobales::Avisos avisos);

}  // namespace moltrex
