/*
 * Checks the base64url encoder and decoder against known pairs in both directions, then against
 * each other on byte strings of several lengths. A last test feeds the decoder texts outside the
 * canonical form, such as padded ones or plain base64, which have to give nullopt and not a
 * partial result.
 */
#include "nucleo/base64url.h"

#include <gtest/gtest.h>

namespace moltrex::servicio {
namespace {

TEST(Base64Url, VectoresDelRfc4648SinRelleno) {
    const struct {
        const char* bytes;
        const char* texto;
    } casos[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "-_-_"},  // the two characters that differ from plain base64
    };
    for (const auto& c : casos) {
        EXPECT_EQ(codificarBase64Url(c.bytes), c.texto) << c.texto;
        EXPECT_EQ(decodificarBase64Url(c.texto), std::string(c.bytes)) << c.texto;
    }
}

TEST(Base64Url, IdaYVueltaDeTodosLosBytes) {
    std::string todos;
    for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
    for (std::size_t largo = 0; largo <= todos.size(); largo += 37) {
        // Lengths go 0, 37, 74 and so on, so they leave 0, 1 and 2 bytes past a multiple of three
        // in turn.
        const auto pieza = todos.substr(todos.size() - largo);
        EXPECT_EQ(decodificarBase64Url(codificarBase64Url(pieza)), pieza) << largo;
    }
}

TEST(Base64Url, RechazaLoQueNingunaCodificacionProduce) {
    for (const char* texto : {"Zg==", "Zm9v+", "Zm9v/", "Z", "Zm9vY", "Zh", "Zm9"}) {
        // "Zh" and "Zm9" carry non-zero leftover bits.
        EXPECT_EQ(decodificarBase64Url(texto), std::nullopt) << texto;
    }
}

}  // namespace
}  // namespace moltrex::servicio
