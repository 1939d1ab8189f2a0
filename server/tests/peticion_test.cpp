#include "nucleo/peticion.h"

#include <gtest/gtest.h>

#include "nucleo/texto.h"

namespace moltrex::servicio {
namespace {

constexpr const char* kFaltaNombre = "Falta el nombre.";
constexpr const char* kLargo = "El nombre no puede pasar de 24 caracteres.";
constexpr const char* kIlegible = "El nombre no es texto válido.";
constexpr const char* kSalaMal = "Ese nombre de canal no es válido.";
constexpr const char* kInvisibles =
    "El nombre no puede llevar caracteres de control ni invisibles.";
constexpr const char* kVolverSinSala = "Falta el canal al que volver.";
constexpr const char* kIdentidadMal = "Esa identidad no es válida.";
// An identity's form (nucleo/identidad.h); whose seal it is does not matter to the query.
constexpr const char* kIdentidad = "p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt_-";

// Takes a whole piece, so an escaped character such as %C3%B1 can be counted in characters and not
// in bytes.
std::string repetir(std::string_view pieza, int veces) {
    std::string s;
    for (int i = 0; i < veces; ++i) s += pieza;
    return s;
}

TEST(Peticion, AceptaNombresYSalasValidos) {
    const struct {
        std::string consulta;
        std::string nombre;
        std::optional<std::string> sala;
        std::optional<std::string> volver = std::nullopt;
    } casos[] = {
        {"nombre=Ana", "Ana", std::nullopt},
        {"nombre=Pe%C3%B1a+2",
         "Pe\xC3\xB1"
         "a 2",
         std::nullopt},
        {"nombre=++Ana+Mar%C3%ADa%09%0A",
         "Ana Mar\xC3\xAD"
         "a",
         std::nullopt},
        {"nombre=%C2%A0Ana%E2%80%83%EF%BB%BF", "Ana", std::nullopt},  // NBSP, em space, BOM
        {"nombre=" + repetir("x", 24), repetir("x", 24), std::nullopt},
        {"nombre=+" + repetir("x", 24) + "+", repetir("x", 24), std::nullopt},
        // 12 characters outside the BMP are 24 UTF-16 units.
        {"nombre=" + repetir("%F0%9F%8E%AE", 12), repetir("\xF0\x9F\x8E\xAE", 12), std::nullopt},
        {"nombre=" + repetir("%C3%B1", 24), repetir("\xC3\xB1", 24), std::nullopt},
        {"nombre=Ana&sala=sala-0az9k2", "Ana", "sala-0az9k2"},
        {"sala=sala-000000&nombre=Eva", "Eva", "sala-000000"},
        {"nombre=Ana&sala=", "Ana", std::nullopt},
        {"nombre=Ana&nombre=&sala=sala-aaaaaa&sala=x", "Ana", "sala-aaaaaa"},
        // In NFC: "e" and a combining acute become one "é"; what NFC leaves alone stays.
        {"nombre=Jose%CC%81", "Jos\xC3\xA9", std::nullopt},
        {"nombre=Jos%C3%A9", "Jos\xC3\xA9", std::nullopt},
        {"nombre=%EF%BC%AA%EF%BD%95%EF%BD%81%EF%BD%8E",
         "\xEF\xBC\xAA\xEF\xBD\x95\xEF\xBD\x81\xEF\xBD\x8E", std::nullopt},  // fullwidth "Juan"
        // 24 units that NFC shortens.
        {"nombre=" + repetir("e%CC%81", 12), repetir("\xC3\xA9", 12), std::nullopt},
        // Back to a channel under the identity the caller had in it.
        {"nombre=Ana&sala=sala-0az9k2&volver=" + std::string(kIdentidad), "Ana", "sala-0az9k2",
         kIdentidad},
        {"volver=" + std::string(kIdentidad) + "&sala=sala-0az9k2&nombre=Ana", "Ana", "sala-0az9k2",
         kIdentidad},
        {"nombre=Ana&sala=sala-0az9k2&volver=" + std::string(kIdentidad) + "&volver=x", "Ana",
         "sala-0az9k2", kIdentidad},
        // Percent-encoded as any form parameter may be.
        {"nombre=Ana&sala=sala-0az9k2&volver=p%2D0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt%5F-", "Ana",
         "sala-0az9k2", kIdentidad},
        {"nombre=Ana&sala=sala-0az9k2&volver=", "Ana", "sala-0az9k2"},
        {"nombre=Ana&volver=", "Ana", std::nullopt},
    };
    for (const auto& c : casos) {
        const auto r = leerPeticionDeToken(c.consulta);
        ASSERT_TRUE(r.ok()) << c.consulta << ": " << r.error().mensaje;
        EXPECT_EQ(r.valor().nombre, c.nombre) << c.consulta;
        EXPECT_EQ(r.valor().sala, c.sala) << c.consulta;
        EXPECT_EQ(r.valor().volver, c.volver) << c.consulta;
    }
}

TEST(Peticion, RechazaConUnaFraseYEstado400) {
    const struct {
        std::string consulta;
        const char* mensaje;
    } casos[] = {
        {"", kFaltaNombre},
        {"sala=sala-abc123", kFaltaNombre},
        {"nombre=", kFaltaNombre},
        {"nombre=+++%09%0D%0A", kFaltaNombre},
        {"nombre=%E3%80%80%E2%80%A8", kFaltaNombre},  // ideographic space, line separator
        {"nombre=" + repetir("x", 25), kLargo},
        {"nombre=" + repetir("%C3%B1", 25), kLargo},
        {"nombre=" + repetir("%F0%9F%8E%AE", 12) + "x", kLargo},
        {"nombre=%FF", kIlegible},
        {"nombre=%C3", kIlegible},           // cut short
        {"nombre=%C0%AF", kIlegible},        // overlong "/"
        {"nombre=%ED%A0%80", kIlegible},     // a surrogate
        {"nombre=%F4%90%80%80", kIlegible},  // past U+10FFFF
        {"nombre=Ana&sala=sala-ABC123", kSalaMal},
        {"nombre=Ana&sala=sala-abc12", kSalaMal},
        {"nombre=Ana&sala=sala-abc1234", kSalaMal},
        {"nombre=Ana&sala=sala_abc123", kSalaMal},
        {"nombre=Ana&sala=sala-abc%2F3", kSalaMal},
        {"nombre=Ana&sala=+sala-abc123", kSalaMal},
        {"nombre=Ana&sala=otra-abc123", kSalaMal},
        // What would make a name read otherwise than it is, or show what is not there.
        {"nombre=Ana%E2%80%AEram", kInvisibles},         // right-to-left override
        {"nombre=Ana%E2%81%A6x%E2%81%A9", kInvisibles},  // isolates
        {"nombre=%E2%80%8FAna", kInvisibles},            // right-to-left mark
        {"nombre=A%E2%80%8Bna", kInvisibles},            // zero-width space
        {"nombre=A%E2%80%8Dna", kInvisibles},            // zero-width joiner
        {"nombre=A%E2%81%A0na", kInvisibles},            // word joiner
        {"nombre=A%C2%ADna", kInvisibles},               // soft hyphen
        {"nombre=Ana%09Mar", kInvisibles},               // C0, inside
        {"nombre=Ana%07", kInvisibles},                  // bell, at the end
        {"nombre=Ana%00", kInvisibles},
        {"nombre=Ana%C2%85Mar", kInvisibles},     // C1 (next line)
        {"nombre=Ana%C2%9BMar", kInvisibles},     // C1 (control sequence introducer)
        {"nombre=Ana%E2%80%A8Mar", kInvisibles},  // line separator, inside
        {"nombre=Ana%EE%80%80", kInvisibles},     // private use
        {"nombre=Ana%CD%B8", kInvisibles},        // unassigned
        // Long names are refused as long, before anything else is looked at.
        {"nombre=" + repetir("%E2%80%AE", 25), kLargo},
        // Coming back needs the channel, and an identity of the form the service issues.
        {"nombre=Ana&volver=" + std::string(kIdentidad), kVolverSinSala},
        {"nombre=Ana&sala=&volver=" + std::string(kIdentidad), kVolverSinSala},
        {"volver=" + std::string(kIdentidad), kFaltaNombre},
        {"nombre=Ana&sala=sala-ABC123&volver=" + std::string(kIdentidad), kSalaMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt_", kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt_-A",
         kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0AZ9K2M3X4Y5-AbCdEfGhIjKlMnOpQrSt_-",
         kIdentidadMal},  // the random part is lower-case
        {"nombre=Ana&sala=sala-0az9k2&volver=q-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt_-", kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5_AbCdEfGhIjKlMnOpQrSt_-", kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt%2B-",
         kIdentidadMal},  // "+": base64, not base64url
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt%3D%3D",
         kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt%00-",
         kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=p-0az9k2m3x4%C3%B1-AbCdEfGhIjKlMnOpQrSt_-",
         kIdentidadMal},  // as many bytes, one of them not a character of the form
        {"nombre=Ana&sala=sala-0az9k2&volver=+p-0az9k2m3x4y5-AbCdEfGhIjKlMnOpQrSt_-",
         kIdentidadMal},
        {"nombre=Ana&sala=sala-0az9k2&volver=sala-0az9k2", kIdentidadMal},
    };
    for (const auto& c : casos) {
        const auto r = leerPeticionDeToken(c.consulta);
        ASSERT_FALSE(r.ok()) << c.consulta;
        EXPECT_EQ(r.error(), (Fallo{400, c.mensaje})) << c.consulta;
    }
}

TEST(Peticion, ElNombreValidadoSigueSiendoUtf8BienFormado) {
    // A trimmed name is cut at code point boundaries, never inside a sequence.
    const auto r = validarNombre("\xE2\x80\x83\xC3\xB1\xE2\x80\x83");
    ASSERT_TRUE(r.ok());
    // Each em space takes three bytes, so two of the eight bytes are left.
    EXPECT_EQ(r.valor(), "\xC3\xB1");
    EXPECT_TRUE(decodificarUtf8(r.valor()).has_value());
}

}  // namespace
}  // namespace moltrex::servicio
