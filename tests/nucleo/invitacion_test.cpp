/*
 * Checks the parsing of invitation codes, which have four parts split by slashes: the "moltrex1"
 * prefix, host, pin and key. The codigo helper assembles a code from good defaults, so a test can
 * spoil a single part and be sure that this part caused the refusal. The tests cover a good code,
 * then the accepted and refused spellings of the host, then damage elsewhere.
 */
#include "invitacion.h"

#include <gtest/gtest.h>

#include <string>

namespace moltrex {
namespace {

const std::string kPin = "q1Yx0Ww7R1c2Jm3kP8oT9sUuVvWwXxYyZz0123456-_";
const std::string kClave = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe";

std::string codigo(const std::string& host, const std::string& pin = kPin,
                   const std::string& clave = kClave) {
    return "moltrex1/" + host + "/" + pin + "/" + clave;
}

TEST(Invitacion, LeeElServidorElPinYLaClave) {
    // Codes one character shorter or longer are refused below, so a slip in these constants would
    // make those cases pass for the wrong reason.
    ASSERT_EQ(kPin.size(), 43u);
    ASSERT_EQ(kClave.size(), 43u);
    const auto invitacion = leerInvitacion("  " + codigo("voz.ejemplo.org") + "\r\n");
    ASSERT_TRUE(invitacion);
    EXPECT_EQ(invitacion->host, "voz.ejemplo.org");
    EXPECT_EQ(invitacion->pin, kPin);
    EXPECT_EQ(invitacion->clave, kClave);
    // The stored code is the trimmed one, without the spaces and line ending that pasting may add.
    EXPECT_EQ(invitacion->codigo, codigo("voz.ejemplo.org"));
}

TEST(Invitacion, DireccionesQueValenYQueNo) {
    // A host is accepted only in its normal spelling: lower case, IPv6 in brackets, no port and no
    // final dot. A DNS label holds at most 63 characters, hence the pair of 64 and 63.
    const struct {
        std::string host;
        bool valida;
        const char* sinCorchetes;
    } casos[] = {
        {"voz.ejemplo.org", true, "voz.ejemplo.org"},
        {"localhost", true, "localhost"},
        {"a-b.c9", true, "a-b.c9"},
        {"127.0.0.1", true, "127.0.0.1"},
        {"10.255.0.3", true, "10.255.0.3"},
        {"[::1]", true, "::1"},
        {"[2001:db8::7]", true, "2001:db8::7"},
        // What a URL parser would write otherwise, or not at all.
        {"Voz.Ejemplo.org", false, ""},
        {"voz.ejemplo.org.", false, ""},
        {"voz..org", false, ""},
        {"-voz.org", false, ""},
        {"voz-.org", false, ""},
        {"voz_1.org", false, ""},
        {"127.0.0.01", false, ""},
        {"256.0.0.1", false, ""},
        {"1.2.3", false, ""},
        {"0x7f.0.0.1", false, ""},
        {"::1", false, ""},
        {"[::1", false, ""},
        {"[2001:DB8::7]", false, ""},
        {"[]", false, ""},
        {"", false, ""},
        {"voz.org:7890", false, ""},
        {"user@voz.org", false, ""},
        {std::string(64, 'a') + ".org", false, ""},
        {std::string(63, 'a') + ".org", true, ""},
    };
    for (const auto& caso : casos) {
        const auto invitacion = leerInvitacion(codigo(caso.host));
        EXPECT_EQ(invitacion.has_value(), caso.valida) << caso.host;
        // An empty sinCorchetes means there is nothing to compare, as in the valid 63-character
        // row.
        if (invitacion && *caso.sinCorchetes) {
            EXPECT_EQ(invitacion->hostSinCorchetes(), caso.sinCorchetes);
        }
    }
}

TEST(Invitacion, LoQueNoEsUnaInvitacion) {
    // Replacing a character, as in kPin.substr(1) + "=", keeps the length at 43, so the alphabet
    // is what gets tested. A space within the key is refused, and so is text before the code or a
    // second line after it.
    const std::string casos[] = {
        "",
        "moltrex1",
        "moltrex2/voz.org/" + kPin + "/" + kClave,
        "MOLTREX1/voz.org/" + kPin + "/" + kClave,
        "moltrex1/voz.org/" + kPin,
        "moltrex1/voz.org/" + kPin + "/" + kClave + "/",
        "moltrex1//" + kPin + "/" + kClave,
        codigo("voz.org", kPin.substr(1)),
        codigo("voz.org", kPin + "A"),
        codigo("voz.org", kPin.substr(1) + "="),
        codigo("voz.org", kPin.substr(1) + "+"),
        codigo("voz.org", kPin, kClave.substr(1)),
        codigo("voz.org", kPin, kClave.substr(1) + " "),
        codigo("voz.org", kPin, kClave.substr(0, 20) + " " + kClave.substr(21)),
        "invitación: " + codigo("voz.org"),
        codigo("voz.org") + "\nmoltrex1",
    };
    for (const auto& caso : casos) EXPECT_FALSE(leerInvitacion(caso)) << caso;
}

}  // namespace
}  // namespace moltrex
