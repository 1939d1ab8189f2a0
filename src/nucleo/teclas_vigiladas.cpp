/*
 * Keeps the lists of watched keys and turns polled key states into events. A command's arguments
 * are decoded, filtered and swapped into a locked list, which the watchers copy at each look, so a
 * new list takes effect at the next one. The chord watcher fires once per hold, while the
 * push-to-talk watcher reports both edges. The loop, the period and the cadence are separate
 * pieces, so that one thread can serve both watchers at different rates.
 */
#include "teclas_vigiladas.h"

#include <limits>

namespace moltrex {

void TeclasVigiladas::reemplazar(std::vector<std::int32_t> teclas) {
    std::lock_guard bloqueo(cerrojo_);
    teclas_ = std::move(teclas);
}

// Returns a copy so that the key queries and the callbacks run without the lock.
std::vector<std::int32_t> TeclasVigiladas::copiar() const {
    std::lock_guard bloqueo(cerrojo_);
    return teclas_;
}

bool TeclasVigiladas::vacia() const {
    std::lock_guard bloqueo(cerrojo_);
    return teclas_.empty();
}

Resultado<std::vector<std::int32_t>> decodificarTeclas(const nlohmann::json& argumentos,
                                                       std::string_view orden) {
    using R = Resultado<std::vector<std::int32_t>>;
    const std::string prefijo = std::string(orden) + ": ";
    const auto miembro = argumentos.find("teclas");
    if (miembro == argumentos.end()) {
        return R::fallo(prefijo + "falta el argumento teclas.");
    }
    if (!miembro->is_array()) {
        return R::fallo(prefijo + "el argumento teclas tiene que ser una lista de enteros.");
    }
    std::vector<std::int32_t> teclas;
    teclas.reserve(miembro->size());
    for (const auto& valor : *miembro) {
        // A fraction or an exponent makes the parser give a floating-point number.
        bool enRango = false;
        // The parser stores non-negative integers as unsigned, so these are compared as 64-bit
        // unsigned before any narrowing: 2147483648 is refused here instead of wrapping to a
        // negative code.
        if (valor.is_number_unsigned()) {
            enRango = valor.get<std::uint64_t>() <=
                      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        } else if (valor.is_number_integer()) {
            const auto entero = valor.get<std::int64_t>();
            enRango = entero >= std::numeric_limits<std::int32_t>::min() &&
                      entero <= std::numeric_limits<std::int32_t>::max();
        }
        if (!enRango) {
            return R::fallo(prefijo + "el argumento teclas admite solo enteros de 32 bits; sobra " +
                            valor.dump() + ".");
        }
        teclas.push_back(static_cast<std::int32_t>(valor.get<std::int64_t>()));
    }
    return R::exito(std::move(teclas));
}

// Dropped codes do not use up the limit: {0, 65, 300, 66} keeps {65, 66}. Duplicates are kept and
// do count.
std::vector<std::int32_t> filtrarTeclas(const std::vector<std::int32_t>& teclas) {
    std::vector<std::int32_t> guardadas;
    for (const auto codigo : teclas) {
        if (guardadas.size() == kMaximoDeTeclasVigiladas) break;
        if (codigo >= 1 && codigo <= 254) guardadas.push_back(codigo);
    }
    return guardadas;
}

namespace {

Resultado<nlohmann::json> reemplazarTeclas(TeclasVigiladas& estado,
                                           const nlohmann::json& argumentos,
                                           std::string_view orden) {
    // Decoding comes first, so a refused call leaves the watched list as it was. A list whose
    // codes are all filtered out is still a success and empties it.
    auto teclas = decodificarTeclas(argumentos, orden);
    if (!teclas) return Resultado<nlohmann::json>::fallo(teclas.error());
    estado.reemplazar(filtrarTeclas(teclas.valor()));
    return Resultado<nlohmann::json>::exito(nullptr);
}

}  // namespace

Resultado<nlohmann::json> vigilarTeclas(TeclasVigiladas& estado, const nlohmann::json& argumentos) {
    return reemplazarTeclas(estado, argumentos, "vigilar_teclas");
}

bool todasAbajo(const std::vector<std::int32_t>& teclas,
                const std::function<bool(std::int32_t)>& teclaAbajo) {
    // Without this the loop would find no key up and report an empty list as held forever.
    if (teclas.empty()) return false;
    for (const auto codigo : teclas) {
        if (!teclaAbajo(codigo)) return false;
    }
    return true;
}

// The list is kept by reference and must outlive the watcher.
VigilanteDeTeclas::VigilanteDeTeclas(const TeclasVigiladas& teclas, TeclaAbajo teclaAbajo,
                                     Emitir emitir)
    : teclas_(teclas), teclaAbajo_(std::move(teclaAbajo)), emitir_(std::move(emitir)) {}

void VigilanteDeTeclas::mirar() {
    // One key up is enough to end the hold and arm the next event; the other keys may stay down.
    if (!todasAbajo(teclas_.copiar(), teclaAbajo_)) {
        disparado_ = false;
        return;
    }
    if (disparado_) return;
    try {
        emitir_();
    } catch (...) {
        // A lost event is not retried: the next one needs a new hold.
    }
    // Set even when the callback threw, so a failing one is not called again at each look of the
    // same hold.
    disparado_ = true;
}

VigilanteDePulsacion::VigilanteDePulsacion(const TeclasVigiladas& teclas, TeclaAbajo teclaAbajo,
                                           Emitir emitir)
    : teclas_(teclas), teclaAbajo_(std::move(teclaAbajo)), emitir_(std::move(emitir)) {}

void VigilanteDePulsacion::mirar() {
    const bool ahora = todasAbajo(teclas_.copiar(), teclaAbajo_);
    if (ahora == abajo_) return;
    try {
        emitir_(ahora);
    } catch (...) {
        // Not announced: the change stays pending and goes out at the next look.
        return;
    }
    // Updated only after the callback returned, because the comparison above is what brings a
    // failed announcement back. If the key returns to its former state before the retry, neither
    // change is announced.
    abajo_ = ahora;
}

void vigilarCadaPeriodo(std::stop_token parar, const Dormir& dormir, const Mirar& mirar,
                        const Periodo& periodo) {
    for (;;) {
        // Asked anew each round, so a changed period applies from the next sleep, not to the one
        // in progress.
        const auto dormido = periodo();
        if (!dormir(parar, dormido)) return;
        mirar(dormido);
    }
}

std::chrono::milliseconds periodoDeVigilancia(const TeclasVigiladas& paraHablar) {
    return paraHablar.vacia() ? kPeriodoDelVigilante : kPeriodoParaHablar;
}

bool CadenciaDeLaCombinacion::toca(std::chrono::milliseconds dormido) {
    // With sleeps of 10 ms the fourth call answers true; with 40 ms each call does. Any excess
    // over the period is discarded, not carried over.
    acumulado_ += dormido;
    if (acumulado_ < kPeriodoDelVigilante) return false;
    acumulado_ = std::chrono::milliseconds{0};
    return true;
}

void VigilanteDeTeclas::vigilar(
    std::stop_token parar,
    const std::function<bool(std::stop_token, std::chrono::milliseconds)>& dormir) {
    vigilarCadaPeriodo(
        parar, dormir, [this](std::chrono::milliseconds) { mirar(); },
        [] { return kPeriodoDelVigilante; });
}

}  // namespace moltrex
