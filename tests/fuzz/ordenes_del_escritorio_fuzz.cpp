// libFuzzer target: the input is what a program of the user's writes on the local channel, cut
// into pieces where its first byte says, and the rest also read as a shortcut string for the
// desktops' notations. Nothing may crash; the reader gives only the three commands, never a
// command after it refused, and nothing more than the lines it was given; a shortcut written
// for a desktop holds only xkbcommon's name characters and '+'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "disparadores.h"
#include "ordenes_del_escritorio.h"

namespace {

using namespace moltrex;

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

bool deNombre(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    if (tamano == 0) return 0;
    const std::size_t corte = 1 + datos[0] % 16;
    const std::string_view texto(reinterpret_cast<const char*>(datos + 1), tamano - 1);

    LectorDeOrdenes lector;
    bool rechazado = false;
    std::size_t lineas = 0;
    for (std::size_t inicio = 0; inicio < texto.size(); inicio += corte) {
        const auto trozo = texto.substr(inicio, corte);
        for (const char c : trozo) lineas += c == '\n';
        const auto leidas = lector.leer(trozo);
        if (!leidas) {
            rechazado = true;
            continue;
        }
        exigir(!rechazado);
        exigir(leidas.valor().size() <= lineas);
        for (const auto orden : leidas.valor()) {
            exigir(orden == OrdenDelEscritorio::silenciar || orden == OrdenDelEscritorio::hablar ||
                   orden == OrdenDelEscritorio::callar);
        }
    }

    for (const auto& escrito : {disparadorDelPortal(texto), combinacionDeSway(texto)}) {
        if (!escrito) continue;
        exigir(!escrito->empty());
        for (const char c : *escrito) exigir(deNombre(c));
    }
    return 0;
}
