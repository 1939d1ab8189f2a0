#include "nucleo/servicio.h"

#include <algorithm>

#include "nucleo/identidad.h"
#include "nucleo/mensajes.h"
#include "nucleo/nombres.h"
#include "nucleo/peticion.h"
#include "nucleo/sesiones.h"

namespace moltrex::servicio {

namespace {

constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kTexto = "text/plain; charset=utf-8";

Respuesta respuestaDeFallo(const Fallo& fallo) {
    return Respuesta{fallo.estado, std::string(kTexto), fallo.mensaje, {}};
}

}  // namespace

// `api` is kept by reference and must outlive this object. The cache takes its clock from the
// member `entorno_`, since the parameter has been moved from by then; this needs `entorno_`
// declared before `cacheSesiones_`.
Servicio::Servicio(ApiDeSalas& api, Credenciales credenciales, std::string urlPublica,
                   std::chrono::seconds vidaToken, Entorno entorno)
    : api_(api),
      credenciales_(std::move(credenciales)),
      urlPublica_(std::move(urlPublica)),
      vidaToken_(vidaToken),
      entorno_(std::move(entorno)),
      cacheSesiones_(kVigenciaSesiones, entorno_.monotono) {}

Respuesta Servicio::sesiones() {
    return cacheSesiones_.obtener([this] { return calcularSesiones(); });
}

Respuesta Servicio::calcularSesiones() {
    auto salas = api_.listarSalas(std::nullopt);
    if (!salas) return respuestaDeFallo(salas.error());
    ordenarSalas(salas.valor());

    std::vector<Sesion> sesiones;
    for (const auto& sala : salas.valor()) {
        // Only our own rooms: any other could not be joined through /token.
        if (!esNombreDeSala(sala.nombre)) continue;
        auto participantes = api_.listarParticipantes(sala.nombre);
        if (!participantes) {
            // The room may have closed since it was listed; LiveKit then refuses the query.
            if (participantes.error().estado == 404) continue;
            return respuestaDeFallo(participantes.error());
        }
        if (auto sesion = armarSesion(sala, std::move(participantes).valor())) {
            sesiones.push_back(std::move(*sesion));
        }
    }
    return Respuesta{200, std::string(kJson), sesionesComoJson(sesiones).dump(), {}};
}

Respuesta Servicio::token(std::string_view consulta, const Resumen& clave) {
    auto peticion = leerPeticionDeToken(consulta);
    if (!peticion) return respuestaDeFallo(peticion.error());
    const auto& [nombre, pedida, volver] = peticion.valor();
    // Only the key an identity was sealed for brings it back: nobody takes another's place.
    if (volver && !selladaPara(*volver, clave, credenciales_.secreto)) {
        return respuestaDeFallo(Fallo{403, std::string(mensajes::kIdentidadAjena)});
    }

    auto sala = pedida ? entrarEnSala(*pedida, nombre, volver) : abrirSala(nombre);
    if (!sala) return respuestaDeFallo(sala.error());

    const auto identidad = volver ? *volver
                                  : identidadSellada(cadenaBase36(kLargoIdentidad, entorno_.azar),
                                                     clave, credenciales_.secreto);
    const auto reclamos = reclamosDeSala(credenciales_, sala.valor(), identidad, nombre,
                                         entorno_.ahora(), vidaToken_);
    const auto jwt = firmarJwt(reclamos, credenciales_.secreto);
    return Respuesta{200, std::string(kJson), respuestaDeToken(jwt, sala.valor(), urlPublica_), {}};
}

Resultado<std::string> Servicio::entrarEnSala(const std::string& sala, const std::string& nombre,
                                              const std::optional<std::string>& volver) {
    auto abierta = estaAbierta(sala);
    if (!abierta) return abierta.error();
    if (abierta.valor()) {
        auto libre = comprobarNombreLibre(sala, nombre, volver);
        if (!libre) return libre.error();
        return sala;
    }
    if (!volver) return Fallo{404, std::string(mensajes::kSalaCerrada)};
    // LiveKit forgot the room (it restarted): someone who was in it opens it again, empty, so
    // there is no name to compare. Should another member reopen it between the question and
    // this call, LiveKit hands over that same room with this caller's name as its host: one of
    // those who came back either way.
    auto creada = api_.crearSala(sala, metadatosDeSala(nombre));
    if (!creada) return creada.error();
    return sala;
}

Resultado<bool> Servicio::estaAbierta(const std::string& sala) {
    auto encontradas = api_.listarSalas(sala);
    if (!encontradas) return encontradas.error();
    return std::any_of(encontradas.valor().begin(), encontradas.valor().end(),
                       [&](const SalaLiveKit& s) { return s.nombre == sala; });
}

Resultado<bool> Servicio::comprobarNombreLibre(const std::string& sala, const std::string& nombre,
                                               const std::optional<std::string>& propia) {
    auto participantes = api_.listarParticipantes(sala);
    if (!participantes) return participantes.error();
    const auto buscado = claveDeNombre(nombre);
    for (const auto& p : participantes.valor()) {
        if (propia && p.identidad == *propia) continue;
        if (p.conectado && claveDeNombre(p.nombre) == buscado) {
            return Fallo{409, std::string(mensajes::kNombreRepetido)};
        }
    }
    return true;
}

Resultado<std::string> Servicio::abrirSala(const std::string& anfitrion) {
    // CreateRoom on a name already in use would hand that room over (and rewrite its
    // metadata), so a drawn name is used only when LiveKit does not know it.
    for (int intento = 0; intento < kIntentosDeSalaNueva; ++intento) {
        auto sala = std::string(kPrefijoSala) + cadenaBase36(kLargoSufijoSala, entorno_.azar);
        auto existentes = api_.listarSalas(sala);
        if (!existentes) return existentes.error();
        if (!existentes.valor().empty()) continue;
        auto creada = api_.crearSala(sala, metadatosDeSala(anfitrion));
        if (!creada) return creada.error();
        return sala;
    }
    return Fallo{502, std::string(mensajes::kSinSalaLibre)};
}

}  // namespace moltrex::servicio
