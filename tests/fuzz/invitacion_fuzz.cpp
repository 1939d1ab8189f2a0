// libFuzzer target: the input is an invitation as a user pastes it or as the profile holds it.
// Nothing may crash; an accepted invitation has the shape the certificate check relies on, keeps
// its code, and reads back the same from that code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "certificado.h"
#include "invitacion.h"
#include "politica.h"

namespace {

using namespace moltrex;

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

bool imprimible(char c) { return c > ' ' && c < 0x7f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tamano);
    const auto invitacion = leerInvitacion(texto);
    if (!invitacion) return 0;
    exigir(std::ranges::all_of(invitacion->codigo, imprimible));
    exigir(invitacion->pin.size() == 43 && invitacion->clave.size() == 43);
    exigir(!invitacion->host.empty());
    exigir(invitacion->host.front() == '[' ||
           invitacion->host.find_first_of("/:@?#[]") == std::string_view::npos);
    const auto otra = leerInvitacion(invitacion->codigo);
    exigir(otra && otra->codigo == invitacion->codigo && otra->host == invitacion->host);

    // The page never reaches the server itself: only the host's gateway, which takes its pin.
    OpcionesDePolitica opciones;
    opciones.puertoDeLaPasarela = 40200;
    exigir(!destinoPermitido(opciones, "moltrex://localhost",
                             {"https", invitacion->hostSinCorchetes(), kPuertoDelServicio}));
    const auto decision = decidirCertificado(
        invitacion, {invitacion->hostSinCorchetes(), kPuertoDeLiveKit, invitacion->pin});
    exigir(decision.aceptar);
    return 0;
}
