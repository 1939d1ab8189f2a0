#include "canal_de_ordenes.h"

namespace moltrex {

// Windows hears its shortcuts through the system's hot keys: no desktop runs the commands, and
// the app opens no channel for them.
Resultado<std::string> rutaDelCanal(const LeerVariable&, bool) {
    return Resultado<std::string>::fallo("en Windows no hay canal de órdenes");
}

bool esDelMismoUsuario(int) { return false; }

Resultado<bool> enviarOrden(const LeerVariable&, OrdenDelEscritorio) {
    return Resultado<bool>::fallo(
        "en Windows los atajos de moltrex ya funcionan con cualquier programa; no hace falta "
        "esta orden.");
}

}  // namespace moltrex
