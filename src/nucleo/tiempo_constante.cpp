/*
 * Compares two strings by gathering the differing bits of all byte pairs, without stopping at the
 * first mismatch.
 */
#include "tiempo_constante.h"

namespace moltrex {

bool igualesEnTiempoConstante(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diferencia = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diferencia |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diferencia == 0;
}

}  // namespace moltrex
