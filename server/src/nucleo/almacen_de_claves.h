// The keys in force, from the keys file, re-read when the file changes: a revocation takes effect
// without a restart. Whether the file changed is looked at, at most once per period, when the keys
// are asked for; a file that has become unreadable or malformed leaves the keys as they were, and
// says so once per change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nucleo/cache_compartida.h"
#include "nucleo/claves.h"
#include "nucleo/resultado.h"

namespace moltrex::servicio {

// What tells one version of the file from another without reading it.
struct SelloDeArchivo {
    std::int64_t modificadoNs = 0;
    std::uint64_t tamano = 0;
    std::uint64_t inodo = 0;

    bool operator==(const SelloDeArchivo&) const = default;
};

struct AccesoAlArchivo {
    std::function<std::optional<SelloDeArchivo>()> sello;
    std::function<std::optional<std::string>()> leer;
    std::function<void(const std::string&)> avisar;  // one line for the operator
};

inline constexpr std::chrono::seconds kPeriodoDeClaves{1};

using Claves = std::shared_ptr<const std::vector<EntradaDeClave>>;

class AlmacenDeClaves {
public:
    // Reads the file once: fails (with a Spanish sentence) if it cannot be read or is malformed.
    static Resultado<std::unique_ptr<AlmacenDeClaves>> abrir(AccesoAlArchivo acceso,
                                                             RelojMonotono reloj);

    // The keys in force now; thread-safe.
    Claves vigentes();

private:
    AlmacenDeClaves(AccesoAlArchivo acceso, RelojMonotono reloj, SelloDeArchivo sello,
                    Claves claves);

    void releer();

    const AccesoAlArchivo acceso_;
    const RelojMonotono reloj_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point mirado_;
    // The version the keys come from, and the last version looked at (which may have failed).
    SelloDeArchivo selloCargado_;
    std::optional<SelloDeArchivo> selloVisto_;
    Claves claves_;
};

}  // namespace moltrex::servicio
