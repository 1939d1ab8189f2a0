#include "dibujo_de_la_ventana.h"

#include <array>
#include <string>

#include "mayusculas.h"

namespace moltrex {

bool esRasterizadorPorSoftware(std::string_view renderizador) {
    // Mesa's software drivers, and Windows' own fallback, by the names they report.
    static constexpr std::array<std::string_view, 5> kPorSoftware = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "microsoft basic render driver"};
    const std::string nombre = enMinusculas(std::string(renderizador));
    for (const auto parte : kPorSoftware) {
        if (nombre.find(parte) != std::string::npos) return true;
    }
    return false;
}

}  // namespace moltrex
