// libFuzzer target: the input is taken as a keys file, as the value of an Authorization header and
// as an X-Real-IP address. Whatever it is, nothing may crash; every entry read must be well
// formed and written back must read the same; a key taken from a header must be a piece of the
// header made of base64url characters only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "nucleo/acceso.h"
#include "nucleo/claves.h"

namespace {

using namespace moltrex::servicio;

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

std::string hex(const Resumen& r) {
    static constexpr char kCifras[] = "0123456789abcdef";
    std::string s;
    for (auto b : r) {
        s += kCifras[b >> 4];
        s += kCifras[b & 15];
    }
    return s;
}

bool esBase64Url(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void comoArchivoDeClaves(std::string_view entrada) {
    const auto leidas = leerArchivoDeClaves(entrada);
    if (!leidas) {
        exigir(!leidas.error().mensaje.empty());
        return;
    }
    std::set<std::string> etiquetas;
    std::set<Resumen> resumenes;
    std::string escrito;
    for (const auto& e : leidas.valor()) {
        exigir(!e.etiqueta.empty() && e.etiqueta.size() <= kMaximoEtiqueta);
        exigir(entrada.find(e.etiqueta) != std::string_view::npos);
        exigir(entrada.find(hex(e.resumen)) != std::string_view::npos);
        // Labels are unique among the keys in force; a revoked key's may repeat.
        exigir(e.revocada || etiquetas.insert(e.etiqueta).second);
        exigir(resumenes.insert(e.resumen).second);
        escrito += (e.revocada ? "!" : "") + e.etiqueta + " " + hex(e.resumen) + "\n";
    }
    const auto releidas = leerArchivoDeClaves(escrito);
    exigir(releidas.ok() && releidas.valor() == leidas.valor());
    // The key whose digest is listed is not known, but its digest's text is never taken for it.
    for (const auto& e : leidas.valor()) exigir(!buscarClave(leidas.valor(), hex(e.resumen)));
}

void comoAutorizacion(std::string_view entrada) {
    const auto clave = claveDeAutorizacion(entrada);
    if (!clave) return;
    exigir(!clave->empty());
    exigir(clave->data() >= entrada.data() &&
           clave->data() + clave->size() <= entrada.data() + entrada.size());
    for (char c : *clave) exigir(esBase64Url(c));
    // The same key, written as the page writes it, reads back.
    const auto cabecera = "Bearer " + std::string(*clave);
    const auto otra = claveDeAutorizacion(cabecera);
    exigir(otra && *otra == *clave);
}

void comoDireccion(std::string_view entrada) {
    const auto canonica = direccionCanonica(entrada);
    if (!canonica) return;
    exigir(direccionCanonica(*canonica) == canonica);
    const std::string secreto(43, 's');
    exigir(direccionDelCliente("127.0.0.1", {std::string(entrada)}, {"127.0.0.1"}, {secreto},
                               secreto) == redDeCliente(*canonica));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    comoArchivoDeClaves(entrada);
    comoAutorizacion(entrada);
    comoDireccion(entrada);
    return 0;
}
