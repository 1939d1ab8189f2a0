/*
 * Checks the decision on a certificate in doubt: accepted when its host, port and key fit the
 * group's invitation, refused with a message for the user otherwise. Invitations are built as text
 * and read by leerInvitacion, so the decision works on what a real code would give. Each case
 * compares both the answer and the exact message, which is empty on acceptance.
 */
#include "certificado.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

constexpr const char* kPin = "q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_";
// Differs from kPin only in the case of its first letter, so a comparison that ignored case would
// wrongly accept it.
constexpr const char* kOtroPin = "Q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_";
constexpr const char* kNoCoincide =
    "El servidor no es el de tu grupo: su certificado no coincide con la invitación.";

// Host, pin and a last field, split by slashes. An IPv6 host has to be given in brackets here,
// while the certificate in the table carries the bare address.
std::optional<Invitacion> invitacionPara(const std::string& host) {
    return leerInvitacion("moltrex1/" + host + "/" + kPin +
                          "/AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe");
}

TEST(DecidirCertificado, SoloElDelGrupoEnSusPuertosYConSuPin) {
    const auto grupo = invitacionPara("voz.ejemplo.org");
    const auto ipv6 = invitacionPara("[2001:db8::7]");
    // Without this check a code that failed to parse would turn the cases into ones without an
    // invitation.
    ASSERT_TRUE(grupo && ipv6);
    // Host names match whatever their case, pins do not. An empty pin counts as a mismatch and
    // gets the same message as another key. A wrong host or port gets a message naming both as
    // received, so a port of -1 appears as ":-1".
    const struct {
        const char* que;
        std::optional<Invitacion> invitacion;
        CertificadoEnDuda certificado;
        bool aceptar;
        std::string motivo;
    } casos[] = {
        {"the token service", grupo, {"voz.ejemplo.org", 7890, kPin}, true, ""},
        {"LiveKit's signalling", grupo, {"voz.ejemplo.org", 7880, kPin}, true, ""},
        {"the host in other case", grupo, {"VOZ.ejemplo.ORG", 7880, kPin}, true, ""},
        {"an IPv6 server", ipv6, {"2001:db8::7", 7890, kPin}, true, ""},
        {"another key on the same address",
         grupo,
         {"voz.ejemplo.org", 7890, kOtroPin},
         false,
         kNoCoincide},
        {"no certificate read", grupo, {"voz.ejemplo.org", 7890, ""}, false, kNoCoincide},
        {"another port",
         grupo,
         {"voz.ejemplo.org", 443, kPin},
         false,
         "Se rechazó el certificado de voz.ejemplo.org:443: no es el servidor de tu grupo."},
        {"no port",
         grupo,
         {"voz.ejemplo.org", -1, kPin},
         false,
         "Se rechazó el certificado de voz.ejemplo.org:-1: no es el servidor de tu grupo."},
        {"another host",
         grupo,
         {"otro.ejemplo.org", 7890, kPin},
         false,
         "Se rechazó el certificado de otro.ejemplo.org:7890: no es el servidor de tu grupo."},
        {"no invitation",
         std::nullopt,
         {"voz.ejemplo.org", 7890, kPin},
         false,
         "No hay invitación del grupo: no se puede comprobar el servidor."},
    };
    for (const auto& caso : casos) {
        const auto decision = decidirCertificado(caso.invitacion, caso.certificado);
        EXPECT_EQ(decision.aceptar, caso.aceptar) << caso.que;
        EXPECT_EQ(decision.motivo, caso.motivo) << caso.que;
    }
}

}  // namespace
}  // namespace moltrex
