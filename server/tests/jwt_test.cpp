/*
 * Tests the signing of tokens from the bottom up: HMAC-SHA256 against published vectors, then a
 * room token compared whole with a fixed string, then a token for API calls taken apart into
 * header and claims. The whole-string comparison pins key order and spacing, which the JSON
 * comparison doesn't see.
 */
#include "nucleo/jwt.h"

#include <gtest/gtest.h>

#include "nucleo/base64url.h"
#include "nucleo/hmac.h"
#include "prueba_jwt.h"

namespace moltrex::servicio {
namespace {

// Reading the bytes as unsigned char keeps the shift and the table index from going negative where
// char is signed.
std::string hex(std::string_view bytes) {
    static constexpr char kDigitos[] = "0123456789abcdef";
    std::string s;
    for (const unsigned char b : bytes) {
        s.push_back(kDigitos[b >> 4]);
        s.push_back(kDigitos[b & 15]);
    }
    return s;
}

TEST(Jwt, HmacSha256VectoresDelRfc4231) {
    EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key of 131 bytes is longer than SHA-256's 64-byte block, so HMAC hashes it first; the
    // vector above has a short key.
    EXPECT_EQ(hex(hmacSha256(std::string(131, '\xaa'),
                             "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Jwt, TokenDeSalaIgualAlCalculadoAparte) {
    // Expected value computed independently: sorted keys, compact JSON, HS256.
    const Credenciales credenciales{"clave-de-prueba", "secreto-de-prueba-de-32-caracteres!"};
    // Four hours are 14400 seconds, so the token valid from 1700000000 expires at 1700014400.
    const auto reclamos = reclamosDeSala(credenciales, "sala-abc123", "p-000000000000",
                                         "Pe\xC3\xB1"
                                         "a 2",
                                         1700000000, std::chrono::hours(4));
    EXPECT_EQ(firmarJwt(reclamos, credenciales.secreto),
              "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
              "eyJleHAiOjE3MDAwMTQ0MDAsImlzcyI6ImNsYXZlLWRlLXBydWViYSIsIm5hbWUiOiJQZcOxYSAyIiwibmJm"
              "IjoxNzAwMDAwMDAwLCJzdWIiOiJwLTAwMDAwMDAwMDAwMCIsInZpZGVvIjp7ImNhblB1Ymxpc2giOnRydWUs"
              "ImNhblB1Ymxpc2hEYXRhIjp0cnVlLCJjYW5QdWJsaXNoU291cmNlcyI6WyJtaWNyb3Bob25lIiwic2NyZWVu"
              "X3NoYXJlIiwic2NyZWVuX3NoYXJlX2F1ZGlvIl0sImNhblN1YnNjcmliZSI6dHJ1ZSwicm9vbSI6InNhbGEt"
              "YWJjMTIzIiwicm9vbUpvaW4iOnRydWV9fQ.xOTtiOGW78dE0uEIpVvrOMjndypNMk0O4JK0xE_TcFc");
}

// Claims that are not set are left out rather than written empty: there is no sub or name, and
// video holds just the two fields given here.
TEST(Jwt, LosPermisosDeApiNoLlevanIdentidadNiPermisosDeSala) {
    Reclamos r;
    r.emisor = "clave";
    r.desde = 10;
    r.hasta = 70;
    r.video.roomAdmin = true;
    r.video.room = "sala-abc123";
    const auto jwt = firmarJwt(r, "s");
    const auto partes = prueba::partesDeJwt(jwt);
    ASSERT_TRUE(partes);
    EXPECT_EQ(partes->cabecera, (nlohmann::json{{"alg", "HS256"}, {"typ", "JWT"}}));
    EXPECT_EQ(partes->reclamos, (nlohmann::json{
                                    {"iss", "clave"},
                                    {"nbf", 10},
                                    {"exp", 70},
                                    {"video", {{"roomAdmin", true}, {"room", "sala-abc123"}}},
                                }));
    EXPECT_TRUE(prueba::firmaValida(jwt, "s"));
    EXPECT_FALSE(prueba::firmaValida(jwt, "otro"));
}

}  // namespace
}  // namespace moltrex::servicio
