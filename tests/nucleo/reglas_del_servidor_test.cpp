/*
 * Checks the rules between the stored invitation and what the page is told: the policy options
 * that follow from it, the memory of the last refused certificate, the sorting of a newly pasted
 * code, and the JSON answers. Invitations are made from text by codigo and read by leerInvitacion,
 * so the tests compare against the same text that a user would paste. Times are passed in as
 * arguments, so nothing here waits.
 */
#include "reglas_del_servidor.h"

#include <gtest/gtest.h>

#include <string>

namespace moltrex {
namespace {

const std::string kPin = "q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_";
const std::string kClave = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe";

// The complete code for a host. It is used both as input and as the expected value of the stored
// codigo, so the two cannot drift apart.
std::string codigo(const std::string& host) {
    return "moltrex1/" + host + "/" + kPin + "/" + kClave;
}

// Reads through the optional without a check, so the host must give a code that leerInvitacion
// accepts.
Invitacion invitacion(const std::string& host) { return *leerInvitacion(codigo(host)); }

// The gateway's port reaches the policy only when there is an invitation: 4200 stays 4200 with one
// and becomes 0 without. The image port and the development flag pass through unchanged in either
// case.
TEST(OpcionesDePolitica, LaPasarelaSoloConInvitacion) {
    const struct {
        bool desarrollo;
        bool conInvitacion;
        int imagenes;
        int pasarela;
        int pasarelaEnLaPolitica;
    } casos[] = {
        {false, true, 4100, 4200, 4200},
        {false, false, 4100, 4200, 0},
        {true, true, 0, kPuertoDeLaPasarelaDeDesarrollo, kPuertoDeLaPasarelaDeDesarrollo},
        {true, false, 0, kPuertoDeLaPasarelaDeDesarrollo, 0},
        // Not open yet: no port to name either way.
        {false, true, 0, 0, 0},
    };
    for (const auto& caso : casos) {
        const auto actual = caso.conInvitacion
                                ? std::optional<Invitacion>(invitacion("voz.ejemplo.org"))
                                : std::nullopt;
        const auto opciones =
            opcionesDePolitica(caso.desarrollo, actual, caso.imagenes, caso.pasarela);
        EXPECT_EQ(opciones.puertoDeLaPasarela, caso.pasarelaEnLaPolitica)
            << caso.conInvitacion << " " << caso.pasarela;
        EXPECT_EQ(opciones.desarrollo, caso.desarrollo);
        EXPECT_EQ(opciones.puertoDeImagenes, caso.imagenes);
        // This step does not fill in the script digests.
        EXPECT_TRUE(opciones.digestos.empty());
    }
}

TEST(UltimoRechazo, SeRecuerdaUnosSegundosYElUltimoManda) {
    using Reloj = UltimoRechazo::Reloj;
    // The clock's epoch. A refusal noted at this very instant must be found and an empty memory
    // must not, so a time of zero cannot serve as the mark for "nothing noted".
    const Reloj::time_point t0{};
    UltimoRechazo rechazo;
    EXPECT_EQ(rechazo.reciente(t0), std::nullopt);

    rechazo.anotar("primero", t0);
    // The limit itself still counts: at exactly kVigencia the text is returned, one nanosecond
    // later it is not. That entry needs a clock duration at least as fine as a nanosecond to
    // compile.
    const struct {
        Reloj::duration despues;
        std::optional<std::string> motivo;
    } casos[] = {
        {Reloj::duration::zero(), "primero"},
        {std::chrono::seconds(3), "primero"},
        {UltimoRechazo::kVigencia, "primero"},
        {UltimoRechazo::kVigencia + std::chrono::nanoseconds(1), std::nullopt},
        {std::chrono::minutes(5), std::nullopt},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(rechazo.reciente(t0 + caso.despues), caso.motivo) << caso.despues.count();
    }

    // A later refusal takes the place of the first, with a time of its own.
    const auto t1 = t0 + std::chrono::seconds(8);
    // Noted 8 seconds after the first. At t1 + 9 s the first would be 17 s old, yet the second is
    // returned, so its age runs from t1. Together with the check at 11 s this holds kVigencia to
    // at least 9 and under 11 seconds.
    rechazo.anotar("segundo", t1);
    EXPECT_EQ(rechazo.reciente(t1 + std::chrono::seconds(9)), "segundo");
    EXPECT_EQ(rechazo.reciente(t1 + std::chrono::seconds(11)), std::nullopt);
}

// Three outcomes: invalid, the same as the current one, or new. Arguments of the wrong shape, such
// as a missing code, a number, null or an array, must end as invalid and not throw.
TEST(InvitacionPedida, LoQueGuardarInvitacionHace) {
    using Que = InvitacionPedida::Que;
    const auto actual = invitacion("voz.ejemplo.org");
    // The same code is new when there is no current invitation and laMisma when there is one.
    // Spaces and line ends around it are dropped before comparing, as a pasted text may bring
    // them.
    const struct {
        const char* caso;
        nlohmann::json argumentos;
        bool conActual;
        Que que;
        const char* host;  // of the new invitation
    } casos[] = {
        {"sin código", nlohmann::json::object(), true, Que::invalida, ""},
        {"código que no es texto", {{"codigo", 7}}, true, Que::invalida, ""},
        {"código nulo", {{"codigo", nullptr}}, false, Que::invalida, ""},
        {"texto que no es invitación", {{"codigo", "hola"}}, true, Que::invalida, ""},
        {"argumentos que no son objeto", nlohmann::json::array({codigo("otro.org")}), false,
         Que::invalida, ""},
        {"la primera",
         {{"codigo", codigo("voz.ejemplo.org")}},
         false,
         Que::nueva,
         "voz.ejemplo.org"},
        {"la misma", {{"codigo", codigo("voz.ejemplo.org")}}, true, Que::laMisma, ""},
        {"la misma entre espacios",
         {{"codigo", " " + codigo("voz.ejemplo.org") + "\n"}},
         true,
         Que::laMisma,
         ""},
        {"otro servidor", {{"codigo", codigo("otro.org")}}, true, Que::nueva, "otro.org"},
    };
    for (const auto& caso : casos) {
        const auto pedida = invitacionPedida(
            caso.conActual ? std::optional<Invitacion>(actual) : std::nullopt, caso.argumentos);
        EXPECT_EQ(pedida.que, caso.que) << caso.caso;
        // The invitation is handed over only when it is new, so callers must look at que before
        // reading it. The stored code has to equal the full text, not just its host.
        if (caso.que == Que::nueva) {
            ASSERT_TRUE(pedida.nueva) << caso.caso;
            EXPECT_EQ(pedida.nueva->host, caso.host) << caso.caso;
            EXPECT_EQ(pedida.nueva->codigo, codigo(caso.host)) << caso.caso;
        } else {
            EXPECT_FALSE(pedida.nueva) << caso.caso;
        }
    }
}

TEST(OrdenesDelServidor, RespuestasALaPagina) {
    // Where there is nothing to tell, the key stays and its value is null; the page does not get
    // an empty text or an object without the key. An empty address counts as nothing to tell.
    const struct {
        const char* caso;
        nlohmann::json respuesta;
        nlohmann::json esperada;
    } casos[] = {
        {"sin invitación", respuestaDeCodigo(std::nullopt), {{"codigo", nullptr}}},
        {"con invitación",
         respuestaDeCodigo(invitacion("voz.ejemplo.org")),
         {{"codigo", codigo("voz.ejemplo.org")}}},
        {"pasarela sin dirección", respuestaDeDireccion(""), {{"direccion", nullptr}}},
        {"pasarela abierta",
         respuestaDeDireccion("http://127.0.0.1:4200/abc"),
         {{"direccion", "http://127.0.0.1:4200/abc"}}},
        {"sin rechazo", respuestaDeRechazo(std::nullopt), {{"mensaje", nullptr}}},
        {"rechazo reciente",
         respuestaDeRechazo("El servidor no es el de la invitación."),
         {{"mensaje", "El servidor no es el de la invitación."}}},
    };
    for (const auto& caso : casos) EXPECT_EQ(caso.respuesta, caso.esperada) << caso.caso;

    // Compares the characters, not the pointers. These texts reach the user as they are, and
    // noSePudoGuardar puts the cause after the colon unchanged.
    EXPECT_STREQ(kInvitacionNoValida, "La invitación no es válida.");
    EXPECT_EQ(noSePudoGuardar("disco lleno"), "No se pudo guardar la invitación: disco lleno");
}

}  // namespace
}  // namespace moltrex
