#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <vector>

#include "resultado.h"

namespace moltrex {

// The virtual-key codes the watcher looks at, shared between the command that replaces them
// and the watcher thread. The lock is held only to replace or to copy.
class TeclasVigiladas {
public:
    void reemplazar(std::vector<std::int32_t> teclas);
    std::vector<std::int32_t> copiar() const;

private:
    mutable std::mutex cerrojo_;
    std::vector<std::int32_t> teclas_;
};

inline constexpr std::size_t kMaximoDeTeclasVigiladas = 4;
inline constexpr std::chrono::milliseconds kPeriodoDelVigilante{40};

// The `teclas` member of the command's arguments: an array of integers in the signed 32-bit
// range, written without fraction or exponent. Anything else refuses the whole call.
Resultado<std::vector<std::int32_t>> decodificarTeclas(const nlohmann::json& argumentos);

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

}  // namespace moltrex
