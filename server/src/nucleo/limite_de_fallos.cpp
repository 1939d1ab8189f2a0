/*
 * Keeps the recent failures of each address in a list ordered by latest failure, with a map from
 * address to list node for quick lookup. Each public method takes the mutex and drops expired
 * addresses before using the table. The list and the map must always change together.
 */
#include "nucleo/limite_de_fallos.h"

#include <algorithm>

namespace moltrex::servicio {

// A maximum or capacity of zero is raised to 1, since the code below needs room for one failure
// and one address.
LimiteDeFallos::LimiteDeFallos(RelojMonotono reloj, std::chrono::seconds ventana,
                               std::size_t maximo, std::size_t capacidad)
    : reloj_(std::move(reloj)),
      ventana_(ventana),
      maximo_(std::max<std::size_t>(1, maximo)),
      capacidad_(std::max<std::size_t>(1, capacidad)) {}

std::optional<std::chrono::seconds> LimiteDeFallos::espera(const std::string& direccion) {
    std::lock_guard guard(mutex_);
    const auto ahora = reloj_();
    olvidarCaducadas(ahora);
    const auto it = porDireccion_.find(direccion);
    if (it == porDireccion_.end()) return std::nullopt;
    const auto& fallos = it->second->fallos;
    if (fallos.size() < maximo_ || ahora - fallos.front() >= ventana_) return std::nullopt;
    const auto falta = fallos.front() + ventana_ - ahora;
    // Rounded up so that a caller who waits this long is not early: 19.2 seconds left becomes 20.
    const auto segundos = std::chrono::ceil<std::chrono::seconds>(falta);
    return std::max(segundos, std::chrono::seconds(1));
}

void LimiteDeFallos::anotarFallo(const std::string& direccion) {
    std::lock_guard guard(mutex_);
    const auto ahora = reloj_();
    olvidarCaducadas(ahora);
    auto it = porDireccion_.find(direccion);
    if (it == porDireccion_.end()) {
        if (registros_.size() >= capacidad_) {
            // The map entry goes first, because its key is read from the record about to be
            // removed.
            porDireccion_.erase(registros_.back().direccion);
            registros_.pop_back();
        }
        registros_.push_front(Registro{direccion, {}});
        it = porDireccion_.emplace(direccion, registros_.begin()).first;
    } else {
        // splice moves the node without copying it, so the iterator stored in the map stays valid.
        registros_.splice(registros_.begin(), registros_, it->second);
    }
    auto& fallos = it->second->fallos;
    // Keeps the latest maximo_ failures, so the front is the one whose expiry lifts the refusal.
    if (fallos.size() == maximo_) fallos.erase(fallos.begin());
    fallos.push_back(ahora);
}

std::size_t LimiteDeFallos::direccionesSeguidas() {
    std::lock_guard guard(mutex_);
    olvidarCaducadas(reloj_());
    return registros_.size();
}

// An address whose latest failure has left the window has nothing left to count.
void LimiteDeFallos::olvidarCaducadas(Instante ahora) {
    // The caller must hold the mutex. The stalest address is at the back, so the loop can stop at
    // the first one still within the window.
    while (!registros_.empty() && ahora - registros_.back().fallos.back() >= ventana_) {
        porDireccion_.erase(registros_.back().direccion);
        registros_.pop_back();
    }
}

}  // namespace moltrex::servicio
