// libFuzzer target: the input is what the page (or anything on this machine that found the
// gateway's port) sends the host's gateway before the request line ends. Nothing may crash; a
// head that is let through goes to the server with only the allowed methods, one Host naming the
// server, one Connection, and no byte that could split a header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cabecera_de_la_pasarela.h"

namespace {

using namespace moltrex;

constexpr std::string_view kSecreto =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

std::size_t veces(std::string_view texto, std::string_view parte) {
    std::size_t cuantas = 0;
    for (auto donde = texto.find(parte); donde != std::string_view::npos;
         donde = texto.find(parte, donde + 1)) {
        ++cuantas;
    }
    return cuantas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
    const auto fin = finDeLaCabecera(texto);
    if (!fin) return 0;
    const auto peticion =
        peticionParaElServidor(texto.substr(0, *fin), kSecreto, "moltrex://localhost", "voz.lan");
    if (!peticion) return 0;
    const std::string_view salida = peticion->cabecera;
    exigir(salida.starts_with("GET /") || salida.starts_with("HEAD /") ||
           salida.starts_with("OPTIONS /"));
    exigir(salida.ends_with("\r\n\r\n") && veces(salida, "\r\n\r\n") == 1);
    // Every line break is a CRLF: no lone CR or LF to split a header for the server.
    exigir(veces(salida, "\n") == veces(salida, "\r\n") &&
           veces(salida, "\r") == veces(salida, "\r\n"));
    exigir(veces(salida, "\r\nHost: voz.lan:") == 1);
    exigir(veces(salida, "\r\nConnection: ") == 1);
    return 0;
}
