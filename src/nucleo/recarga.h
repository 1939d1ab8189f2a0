#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace moltrex {

// How the page's render process ended, as the web engine tells it.
enum class FinDelProceso { Normal, ConError, Caida, Matado };

// A page whose process keeps ending is loaded again at once up to this many times in a row;
// after that each new load waits twice as long as the one before, up to the longest wait.
// A process that lived through the calm spell starts the count again.
inline constexpr int kRecargasInmediatas = 3;
inline constexpr std::chrono::milliseconds kPrimeraEspera{1000};
inline constexpr std::chrono::milliseconds kEsperaMaxima{30000};
inline constexpr std::chrono::milliseconds kCalma{60000};

// When to load the page again after its process ended: at once, unless it keeps ending.
class RecargasDeLaPagina {
public:
    using Reloj = std::chrono::steady_clock;

    // The wait before the next load, for a process that ended at `ahora`.
    std::chrono::milliseconds alTerminar(Reloj::time_point ahora);

private:
    std::optional<Reloj::time_point> ultima_;
    int seguidas_ = 0;
};

// The line the host writes on standard error when the page's process ended.
std::string avisoDeFinDelProceso(FinDelProceso fin, int codigo, std::chrono::milliseconds espera);

}  // namespace moltrex
