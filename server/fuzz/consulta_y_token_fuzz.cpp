// libFuzzer target: the input is taken as a /token query string, as a LiveKit Twirp answer, as
// base64url text and as the raw head of a request. Whatever it is, nothing may crash, and what the
// service would send must read back to what went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "nucleo/base64url.h"
#include "nucleo/cabeceras.h"
#include "nucleo/identidad.h"
#include "nucleo/jwt.h"
#include "nucleo/peticion.h"
#include "nucleo/sesiones.h"
#include "nucleo/texto.h"
#include "nucleo/twirp.h"

namespace {

using namespace moltrex::servicio;

// Aborts instead of using assert, so the checks still hold in a build with NDEBUG; libFuzzer
// reports the abort as a crash and keeps the input.
void exigir(bool condicion) {
    if (!condicion) std::abort();
}

// Takes the text between the first two dots as the payload and does not check the signature. Text
// that is not JSON makes parse throw, and with nothing to catch it the run ends there as well.
nlohmann::json reclamosDe(const std::string& jwt) {
    const auto punto1 = jwt.find('.');
    const auto punto2 = jwt.find('.', punto1 + 1);
    exigir(punto1 != std::string::npos && punto2 != std::string::npos);
    const auto reclamos =
        decodificarBase64Url(std::string_view(jwt).substr(punto1 + 1, punto2 - punto1 - 1));
    exigir(reclamos.has_value());
    return nlohmann::json::parse(*reclamos);
}

void comoConsulta(std::string_view entrada) {
    const auto peticion = leerPeticionDeToken(entrada);
    if (!peticion) {
        exigir(peticion.error().estado == 400);
        return;
    }
    const auto& [nombre, sala, volver] = peticion.valor();
    const auto puntos = decodificarUtf8(nombre);
    exigir(puntos.has_value() && !puntos->empty());
    // Trimming again must remove nothing, so the name was already trimmed when it was read.
    exigir(recortar(*puntos).size() == puntos->size());
    exigir(unidadesUtf16(*puntos) <= kMaximoUnidadesNombre);
    exigir(!sala || esNombreDeSala(*sala));
    // An identity to come back with is accepted only together with a room.
    exigir(!volver || (sala && esIdentidadBienFormada(*volver)));

    // A query without a room or identity still goes through signing, with these fixed values in
    // their place.
    const auto destino = sala.value_or("sala-000000");
    const auto identidad = volver.value_or("p-0");
    const Credenciales credenciales{"clave", "secreto"};
    const auto jwt = firmarJwt(
        reclamosDeSala(credenciales, destino, identidad, nombre, 0, std::chrono::seconds(600)),
        "secreto");
    const auto reclamos = reclamosDe(jwt);
    exigir(reclamos.at("name") == nombre);
    exigir(reclamos.at("sub") == identidad);
    exigir(reclamos.at("video").at("room") == destino);
    if (volver) {
        // The form read is the form issued: sealing its random part again gives one like it.
        const auto resumen = resumenSha256(entrada);
        // Characters 2 to 13 are the random part. The first 15 compared are the two before it,
        // those twelve and the one after; the rest may differ, because the identity in the query
        // need not have been sealed with this digest and secret. For the same reason its own
        // selladaPara result is ignored below: either answer is fine.
        const auto otra = identidadSellada(volver->substr(2, 12), resumen, "secreto");
        exigir(esIdentidadBienFormada(otra) && otra.substr(0, 15) == volver->substr(0, 15));
        exigir(selladaPara(otra, resumen, "secreto"));
        (void)selladaPara(*volver, resumen, "secreto");
    }

    // The name must survive the trip through the metadata whatever quotes or escapes it holds.
    exigir(anfitrionDeMetadatos(metadatosDeSala(nombre)) == nombre);
    const auto respuesta = nlohmann::json::parse(respuestaDeToken(jwt, destino, "ws://h:7880"));
    exigir(respuesta.at("token") == jwt);
}

// Reads the same bytes as both kinds of answer, since a fuzzer input has no type.
void comoRespuestaDeLiveKit(std::string_view entrada) {
    const auto salas = leerListRooms(entrada);
    const auto participantes = leerListParticipants(entrada);
    if (!participantes) return;
    std::vector<Sesion> sesiones;
    // With no room read, one is built with the whole input as its second field, so armarSesion
    // still meets arbitrary text.
    const auto sala = salas && !salas.valor().empty()
                          ? salas.valor().front()
                          : SalaLiveKit{"sala-000000", std::string(entrada), 0};
    if (auto sesion = armarSesion(sala, participantes.valor())) {
        exigir(!sesion->personas.empty());
        sesiones.push_back(std::move(*sesion));
    }
    (void)sesionesComoJson(sesiones).dump();
    (void)leerRoom(entrada);
}

void comoBase64Url(std::string_view entrada) {
    exigir(decodificarBase64Url(codificarBase64Url(entrada)) == std::string(entrada));
    // Text that decodes must be the only spelling of its bytes. "QQ" is the byte 'A'; "QR" differs
    // only in spare bits, so accepting it would fail here, as it encodes back to "QQ".
    if (const auto bytes = decodificarBase64Url(entrada)) {
        exigir(codificarBase64Url(*bytes) == entrada);
    }
}

void comoCabeceraCruda(std::string_view entrada) {
    const auto origen = cabeceraEnCrudo(entrada, "Origin");
    if (!origen) return;
    // The value must be one unbroken piece of the head, and must not run on into the next line.
    exigir(entrada.find(*origen) != std::string_view::npos);
    exigir(origen->find('\n') == std::string::npos);
    exigir(origen->empty() || (origen->front() != ' ' && origen->front() != '\t' &&
                               origen->back() != ' ' && origen->back() != '\t'));
}

}  // namespace

// The view covers libFuzzer's buffer without a terminating NUL, and an empty input goes through
// all four readings too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view entrada(reinterpret_cast<const char*>(datos), largo);
    comoConsulta(entrada);
    comoRespuestaDeLiveKit(entrada);
    comoBase64Url(entrada);
    comoCabeceraCruda(entrada);
    return 0;
}
