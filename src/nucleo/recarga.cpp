/*
 * Decides how long to wait before loading the page again after its process ended, and words the
 * notice about it. The count of consecutive ends and the time of the last one carry over from call
 * to call, so each end is to be reported once.
 */
#include "recarga.h"

#include <algorithm>

namespace moltrex {

std::chrono::milliseconds RecargasDeLaPagina::alTerminar(Reloj::time_point ahora) {
    // The first end, or one at least 60 s after the previous, counts as 1.
    seguidas_ = ultima_ && ahora - *ultima_ < kCalma ? seguidas_ + 1 : 1;
    ultima_ = ahora;
    if (seguidas_ <= kRecargasInmediatas) return std::chrono::milliseconds(0);
    // Doubling stops once the longest wait is reached, before the shift could overflow.
    const int dobles = std::min(seguidas_ - kRecargasInmediatas - 1, 16);
    // The fourth end in a row waits 1 s, the fifth 2 s, the eighth 16 s; the ninth would wait 32 s
    // and is cut to 30 s.
    const std::chrono::milliseconds espera = kPrimeraEspera * (1 << dobles);
    return std::min(espera, kEsperaMaxima);
}

std::string avisoDeFinDelProceso(FinDelProceso fin, int codigo, std::chrono::milliseconds espera) {
    const char* como = "";
    switch (fin) {
        case FinDelProceso::Normal:
            como = "sin error";
            break;
        case FinDelProceso::ConError:
            como = "con error";
            break;
        case FinDelProceso::Caida:
            como = "se cayó";
            break;
        case FinDelProceso::Matado:
            como = "matado por una señal";
            break;
    }
    std::string aviso = "moltrex: el proceso de la página terminó (" + std::string(como) +
                        ", código " + std::to_string(codigo) + "); se vuelve a cargar";
    if (espera.count() > 0) {
        const auto segundos = std::chrono::ceil<std::chrono::seconds>(espera).count();
        aviso += " en " + std::to_string(segundos) + " s";
    }
    return aviso + ".";
}

}  // namespace moltrex
