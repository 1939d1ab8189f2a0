#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "resultado.h"

namespace moltrex {

// A shortcut for the system-wide facility: modifiers and one key, the key named by its
// physical-key code ("KeyM", "F8", "Numpad1", "Pause"...).
struct AtajoGlobal {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string tecla;
};

// A shortcut string as the page stores it: modifiers (each at most once, in any order) and one
// or more ordinary keys, each once, named by physical-key codes.
struct Acorde {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::vector<std::string> teclas;
};

// The one reader of shortcut strings; a failure says why in Spanish.
Resultado<Acorde> analizarAcorde(std::string_view texto);

// Reads "Control+Alt+Shift+Super+<code>" (modifiers optional, in any order, each at most once,
// exactly one key).
Resultado<AtajoGlobal> analizarAtajo(std::string_view texto);

// Every physical-key code other than letters, digits and F1 to F24 that a shortcut may use on
// every platform; each platform's facility must know them all.
extern const std::vector<std::string_view> kTeclasConNombre;

// The virtual-key code a physical-key code stands for in the watcher's numbering (letters,
// digits, F1 to F24), or 0 when it has none; and back, the code's name for a virtual key.
int teclaVirtualDeCodigo(std::string_view codigo);
std::string codigoDeTeclaVirtual(int teclaVirtual);

// The virtual-key code of a key the push-to-talk watcher can read: those of
// teclaVirtualDeCodigo and the named keys with a code of their own; 0 otherwise.
int teclaVirtualParaHablar(std::string_view codigo);

class AtajosGlobales;

// The command `comprobar_atajo`: whether the page's shortcut {"atajo": "..."} can be bound here,
// and how. A chord of two or more ordinary keys goes to the key watcher: the answer is
// {"vigilar": [virtual-key codes, modifiers first]}. Anything else is a system-wide shortcut:
// {"vigilar": null}. With {"paraHablar": true} the shortcut is the push-to-talk key, always for
// the watcher (a single key without modifiers too); {"silenciar": "..."} names the mute
// shortcut, whose ordinary keys it may not use. Refused, with the Spanish sentence the user reads,
// when a key has no equivalent here or the watcher cannot follow the chord.
Resultado<nlohmann::json> comprobarAtajo(const AtajosGlobales& atajos,
                                         const nlohmann::json& argumentos);

// The `atajos` member of a command's arguments: a list of strings.
Resultado<std::vector<std::string>> decodificarAtajos(const nlohmann::json& argumentos);

// The command `registrar_atajos`: all or nothing. When the facility refuses one shortcut,
// the ones this call registered are unregistered again, and only those: a shortcut that was
// registered before the call stays. Null on success.
Resultado<nlohmann::json> registrarAtajos(AtajosGlobales& atajos, const nlohmann::json& argumentos);

// The command `anular_atajos`: unregisters each listed shortcut; null on success.
Resultado<nlohmann::json> anularAtajos(AtajosGlobales& atajos, const nlohmann::json& argumentos);

}  // namespace moltrex
