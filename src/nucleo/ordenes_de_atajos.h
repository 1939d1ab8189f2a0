#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "moltrex/resultado.h"

namespace moltrex {

class AtajosGlobales;
class TeclasVigiladas;

// The command `comprobar_atajo`: whether the page's shortcut {"atajo": "..."} can be bound here,
// and how. A chord of two or more ordinary keys goes to the key watcher: the answer is
// {"vigilar": [virtual-key codes, modifiers first]}. Anything else is a system-wide shortcut:
// {"vigilar": null}. With {"paraHablar": true} the shortcut is the push-to-talk key, always for
// the watcher (a single key without modifiers too); {"silenciar": "..."} names the mute
// shortcut, whose ordinary keys it may not use. Refused, with the Spanish sentence the user reads,
// when a key has no equivalent here or the watcher cannot follow the chord. Where nothing hears
// keys pressed in other programs the answer adds {"ventana": true}: the page's window listens.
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

// The command `vigilar_tecla_para_hablar`: {"atajo": "..."} is the push-to-talk key to hear from
// now on ("" stops), checked as `comprobar_atajo` checks it with {"paraHablar": true} (and
// {"silenciar": "..."}). The form hears it itself where it can; otherwise its watcher codes go
// to `sondeo`, the key watcher's list. Null on success, or {"ventana": true} where nothing hears
// keys pressed in other programs; a refusal changes nothing.
Resultado<nlohmann::json> vigilarTeclaParaHablar(AtajosGlobales& atajos, TeclasVigiladas& sondeo,
                                                 const nlohmann::json& argumentos);

}  // namespace moltrex
