// Revoking a key puts its holders out of every call at once, through LiveKit's own API: a
// participant's identity says which key it was issued for (nucleo/identidad.h), so a pass over
// the open rooms finds whoever joined with a key that the keys file marks revoked, or that was in
// force earlier in this process's life and has left the file. A pass is due after every change
// that revokes something (and at start, for the keys the file marks revoked) and is tried again
// until one goes through with LiveKit answering every call. One thread uses it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "nucleo/almacen_de_claves.h"
#include "nucleo/servicio.h"

namespace moltrex::servicio {

struct Pasada {
    std::size_t quitados = 0;
    bool completa = true;  // false: LiveKit failed somewhere, the pass is due again
};

class Expulsiones {
public:
    Expulsiones(ApiDeSalas& api, std::string secreto);

    // The keys as they now stand (the same pointer again changes nothing).
    void alLeerClaves(const Claves& claves);
    // A pass over our rooms if one is due; nothing otherwise.
    std::optional<Pasada> barrer();

private:
    ApiDeSalas& api_;
    const std::string secreto_;
    Claves vistas_;
    std::map<Resumen, EntradaDeClave> revocadas_;
    bool pendiente_ = false;
};

}  // namespace moltrex::servicio
