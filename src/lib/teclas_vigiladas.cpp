/*
 * Takes a list of key codes from a JSON command and watches whether they are all held down
 * together. The command side decodes, filters and then swaps the shared list; the watcher loop
 * copies that list on each look and emits once per hold. The mutex around the list is what lets
 * the two sides run on different threads.
 */
#include "teclas_vigiladas.h"

#include <limits>

namespace moltrex {

void TeclasVigiladas::reemplazar(std::vector<std::int32_t> teclas) {
    std::lock_guard bloqueo(cerrojo_);
    teclas_ = std::move(teclas);
}

std::vector<std::int32_t> TeclasVigiladas::copiar() const {
    std::lock_guard bloqueo(cerrojo_);
    return teclas_;
}

Resultado<std::vector<std::int32_t>> decodificarTeclas(const nlohmann::json& argumentos) {
    using R = Resultado<std::vector<std::int32_t>>;
    // find also gives end() when the arguments are not a JSON object, so that case ends in the
    // same message.
    const auto miembro = argumentos.find("teclas");
    if (miembro == argumentos.end()) {
        return R::fallo("vigilar_teclas: falta el argumento teclas.");
    }
    if (!miembro->is_array()) {
        return R::fallo("vigilar_teclas: el argumento teclas tiene que ser una lista de enteros.");
    }
    std::vector<std::int32_t> teclas;
    teclas.reserve(miembro->size());
    for (const auto& valor : *miembro) {
        // A fraction or an exponent makes the parser give a floating-point number.
        bool enRango = false;
        if (valor.is_number_unsigned()) {
            // Compared as unsigned first: 18446744073709551615 read as a signed 64-bit value would
            // become -1 and pass as in range.
            enRango = valor.get<std::uint64_t>() <=
                      static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        } else if (valor.is_number_integer()) {
            const auto entero = valor.get<std::int64_t>();
            enRango = entero >= std::numeric_limits<std::int32_t>::min() &&
                      entero <= std::numeric_limits<std::int32_t>::max();
        }
        if (!enRango) {
            return R::fallo(
                "vigilar_teclas: el argumento teclas admite solo enteros de 32 bits; "
                "sobra " +
                valor.dump() + ".");
        }
        teclas.push_back(static_cast<std::int32_t>(valor.get<std::int64_t>()));
    }
    return R::exito(std::move(teclas));
}

std::vector<std::int32_t> filtrarTeclas(const std::vector<std::int32_t>& teclas) {
    std::vector<std::int32_t> guardadas;
    for (const auto codigo : teclas) {
        // {0, 17, 300, 65, 66, 67, 68} leaves {17, 65, 66, 67}: dropped codes do not count towards
        // the limit, repeated ones do.
        if (guardadas.size() == kMaximoDeTeclasVigiladas) break;
        if (codigo >= 1 && codigo <= 254) guardadas.push_back(codigo);
    }
    return guardadas;
}

Resultado<nlohmann::json> vigilarTeclas(TeclasVigiladas& estado, const nlohmann::json& argumentos) {
    auto teclas = decodificarTeclas(argumentos);
    // A refused call leaves the previous list in force.
    if (!teclas) return Resultado<nlohmann::json>::fallo(teclas.error());
    estado.reemplazar(filtrarTeclas(teclas.valor()));
    return Resultado<nlohmann::json>::exito(nullptr);
}

// The list is kept by reference, so it has to outlive the watcher.
VigilanteDeTeclas::VigilanteDeTeclas(const TeclasVigiladas& teclas, TeclaAbajo teclaAbajo,
                                     Emitir emitir)
    : teclas_(teclas), teclaAbajo_(std::move(teclaAbajo)), emitir_(std::move(emitir)) {}

void VigilanteDeTeclas::mirar() {
    const auto copia = teclas_.copiar();
    // Without this case an empty list would pass the loop below as "all keys down" and emit.
    if (copia.empty()) {
        disparado_ = false;
        return;
    }
    for (const auto codigo : copia) {
        if (!teclaAbajo_(codigo)) {
            disparado_ = false;
            return;
        }
    }
    // Still the same hold. Replacing the list does not rearm it by itself; a look has to find a
    // key up or the list empty.
    if (disparado_) return;
    try {
        emitir_();
    } catch (...) {
        // A lost event is not retried: the next one needs a new hold.
    }
    disparado_ = true;
}

void VigilanteDeTeclas::vigilar(
    std::stop_token parar,
    const std::function<bool(std::stop_token, std::chrono::milliseconds)>& dormir) {
    while (dormir(parar, kPeriodoDelVigilante)) mirar();
}

}  // namespace moltrex
