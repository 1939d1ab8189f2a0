#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string_view>
#include <vector>

#include "moltrex/resultado.h"

namespace moltrex {

// The virtual-key codes the watcher looks at, shared between the command that replaces them
// and the watcher thread. The lock is held only to replace or to copy.
class TeclasVigiladas {
public:
    void reemplazar(std::vector<std::int32_t> teclas);
    std::vector<std::int32_t> copiar() const;
    bool vacia() const;

private:
    mutable std::mutex cerrojo_;
    std::vector<std::int32_t> teclas_;
};

inline constexpr std::size_t kMaximoDeTeclasVigiladas = 4;
inline constexpr std::chrono::milliseconds kPeriodoDelVigilante{40};
// While a push-to-talk key is watched the looks come this often: the wait for the next look is
// most of what a press waits before the microphone opens, and a look is one query of the keys.
inline constexpr std::chrono::milliseconds kPeriodoParaHablar{10};

// The `teclas` member of a command's arguments: an array of integers in the signed 32-bit
// range, written without fraction or exponent. Anything else refuses the whole call, with a
// reason that names the command.
Resultado<std::vector<std::int32_t>> decodificarTeclas(const nlohmann::json& argumentos,
                                                       std::string_view orden = "vigilar_teclas");

// Keeps the codes from 1 to 254, in order, up to the fourth kept one.
std::vector<std::int32_t> filtrarTeclas(const std::vector<std::int32_t>& teclas);

// The command `vigilar_teclas`: decode, filter, replace; null on success.
Resultado<nlohmann::json> vigilarTeclas(TeclasVigiladas& estado, const nlohmann::json& argumentos);

// The watcher: every period it looks whether all watched keys are down, and announces each
// new hold once.
class VigilanteDeTeclas {
public:
    using TeclaAbajo = std::function<bool(std::int32_t codigo)>;
    using Emitir = std::function<void()>;

    VigilanteDeTeclas(const TeclasVigiladas& teclas, TeclaAbajo teclaAbajo, Emitir emitir);

    // One look at the keys (what the thread does after each sleep).
    void mirar();

    // The thread's loop: sleep first, then look; until asked to stop. `dormir` returns false
    // when the stop was asked during the sleep.
    void vigilar(std::stop_token parar,
                 const std::function<bool(std::stop_token, std::chrono::milliseconds)>& dormir);

    bool disparado() const { return disparado_; }

private:
    const TeclasVigiladas& teclas_;
    TeclaAbajo teclaAbajo_;
    Emitir emitir_;
    bool disparado_ = false;
};

using Dormir = std::function<bool(std::stop_token, std::chrono::milliseconds)>;
using Periodo = std::function<std::chrono::milliseconds()>;
using Mirar = std::function<void(std::chrono::milliseconds dormido)>;

// A watcher thread's loop: sleep a period first, then look; until asked to stop. `dormir` returns
// false when the stop was asked during the sleep; `periodo` is asked before each sleep, and
// `mirar` is told how long the sleep before it was.
void vigilarCadaPeriodo(std::stop_token parar, const Dormir& dormir, const Mirar& mirar,
                        const Periodo& periodo);

// The period of the host's watcher thread: the short one while `paraHablar` holds a key.
std::chrono::milliseconds periodoDeVigilancia(const TeclasVigiladas& paraHablar);

// The chord keeps its own 40 ms between looks when the thread wakes more often for the
// push-to-talk key: it looks once the sleeps since its last look add up to that period.
class CadenciaDeLaCombinacion {
public:
    // Whether the chord looks after a sleep of `dormido`.
    bool toca(std::chrono::milliseconds dormido);

private:
    std::chrono::milliseconds acumulado_{0};
};

// Whether every key of the list is down now (false for an empty list); asks no further than the
// first key that is up.
bool todasAbajo(const std::vector<std::int32_t>& teclas,
                const std::function<bool(std::int32_t)>& teclaAbajo);

// The push-to-talk watcher: it reads the real state of the keys at each look, so key repeat
// cannot make it flicker and a release the system never reported (a focus change, a locked
// screen) is seen at the next look. It announces each change, held or released; an empty list
// counts as released. A change whose announcement failed is announced again at the next look.
class VigilanteDePulsacion {
public:
    using TeclaAbajo = std::function<bool(std::int32_t codigo)>;
    using Emitir = std::function<void(bool abajo)>;

    VigilanteDePulsacion(const TeclasVigiladas& teclas, TeclaAbajo teclaAbajo, Emitir emitir);

    void mirar();
    bool abajo() const { return abajo_; }

private:
    const TeclasVigiladas& teclas_;
    TeclaAbajo teclaAbajo_;
    Emitir emitir_;
    bool abajo_ = false;
};

}  // namespace moltrex
