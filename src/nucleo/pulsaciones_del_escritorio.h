#pragma once

#include <optional>

namespace moltrex {

// The two shortcuts a desktop hears for the app, by their ids there.
enum class AtajoDelEscritorio { silenciar, hablar };

// What the desktop says of its shortcuts, reduced to changes: a held key repeats its activation
// (every 30 ms after half a second on GNOME), and a press the desktop reports twice must not
// mute twice or open a microphone that is open.
class PulsacionesDelEscritorio {
public:
    // The shortcut's new state when `abajo` changes it; nothing when it was so already.
    std::optional<bool> cambiar(AtajoDelEscritorio atajo, bool abajo) {
        bool& estado = atajo == AtajoDelEscritorio::silenciar ? silenciar_ : hablar_;
        if (estado == abajo) return std::nullopt;
        estado = abajo;
        return abajo;
    }

    // Forgets both: what was held is released (a new binding, a new document).
    void soltar() { silenciar_ = hablar_ = false; }

    bool hablando() const { return hablar_; }

private:
    bool silenciar_ = false;
    bool hablar_ = false;
};

}  // namespace moltrex
