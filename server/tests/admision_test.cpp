/*
 * Checks admission to LiveKit in three stages: taking the token out of a request's URI and
 * Authorization headers, checking its signature and claims to get an identity, and matching that
 * identity's seal against the list of group keys. The tokens are built here with the project's own
 * base64url and HMAC helpers, so a case can spoil one part and leave the rest valid. The first two
 * tests take one stage each; the last runs the whole path through admitirEnLiveKit.
 */
#include "nucleo/admision.h"

#include <gtest/gtest.h>

#include "nucleo/base64url.h"
#include "nucleo/hmac.h"
#include "nucleo/identidad.h"

namespace moltrex::servicio {
namespace {

// The clave goes into the "iss" claim and the secreto keys the HMAC. Cases that should fail change
// one of the two and keep the other.
const Credenciales kPar{"moltrex-prueba", "secreto-de-la-api-de-prueba-0123456789"};

// The header is passed as raw text and the signature is HMAC-SHA256 whatever "alg" it names. The
// "none" and "HS512" cases therefore carry a correct MAC, and only their header can get them
// refused.
std::string firmar(const std::string& cabecera, const nlohmann::json& reclamos,
                   std::string_view secreto) {
    // The MAC covers the encoded text, dot included, not the raw JSON. The same string is signed
    // and sent, so the key order that dump() picks does not matter.
    const auto firmado = codificarBase64Url(cabecera) + "." + codificarBase64Url(reclamos.dump());
    return firmado + "." + codificarBase64Url(hmacSha256(secreto, firmado));
}

// What LiveKit signs when it refreshes a participant's token: its own claims, same identity.
std::string refrescado(const std::string& identidad) {
    // The times are constants 600 seconds apart, not read from the clock, so one identity gives
    // the same token on every run.
    return firmar(R"({"alg":"HS256","typ":"JWT"})",
                  {{"iss", kPar.clave},
                   {"sub", identidad},
                   {"name", "Ana"},
                   {"nbf", 1800000000},
                   {"exp", 1800000600},
                   {"video", {{"roomJoin", true}, {"room", "sala-abc123"}}}},
                  kPar.secreto);
}

// An expected nullopt means the request is refused. "%5F" and "%5f" both decode to '_', so the row
// with "access%5ftoken" holds the same parameter twice and neither copy may be picked. A ';', a
// lone '%' or a '+' spoils the query even when a good token is there.
TEST(Admision, ElTokenQueLiveKitLee) {
    const std::string t = "aaa.bbb.ccc";
    const struct {
        std::string uri;
        std::vector<std::string> autorizaciones;
        std::optional<std::string> token;
    } casos[] = {
        {"/rtc?access_token=" + t, {}, t},
        {"/rtc?sdk=js&version=2.15&access_token=" + t + "&auto_subscribe=1", {}, t},
        {"/rtc/validate?access_token=" + t, {}, t},
        // Escaped names and values are what Go's parser decodes them to.
        {"/rtc?access%5Ftoken=" + t, {}, t},
        {"/rtc?access_token=aaa%2Ebbb.ccc", {}, t},
        // The header wins over the query, as in LiveKit, and only as "Bearer " exactly.
        {"/rtc?access_token=otro.token.x", {"Bearer " + t}, t},
        {"/rtc", {"Bearer " + t}, t},
        {"/rtc", {"bearer " + t}, std::nullopt},
        {"/rtc", {"Bearer  " + t}, std::nullopt},
        {"/rtc", {"Bearer " + t, "Bearer " + t}, std::nullopt},
        {"/rtc", {""}, std::nullopt},
        // Anything LiveKit could read otherwise is refused.
        {"/rtc", {}, std::nullopt},
        {"/rtc?access_token=", {}, std::nullopt},
        {"/rtc?access_token=" + t + "&access_token=" + t, {}, std::nullopt},
        {"/rtc?access_token=" + t + "&access%5ftoken=x.y.z", {}, std::nullopt},
        {"/rtc?x=1;access_token=" + t, {}, std::nullopt},
        {"/rtc?access_token=" + t + ";x=1", {}, std::nullopt},
        {"/rtc?access_token=" + t + "%", {}, std::nullopt},
        {"/rtc?access_token=" + t + "+", {}, std::nullopt},
        {"/rtc?access_token=" + std::string(8193, 'a'), {}, std::nullopt},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the others. The number of
    // headers is printed because several rows share the URI "/rtc".
    for (const auto& c : casos) {
        EXPECT_EQ(tokenDeUnion(c.uri, c.autorizaciones), c.token)
            << c.uri << " " << c.autorizaciones.size();
    }
}

TEST(Admision, SoloTokensFirmadosConElParDeLaApi) {
    // The good token is cut at its first two dots into header, body and signature, so that the
    // cases below can swap one piece and keep the other two.
    const auto bueno = refrescado("p-abc");
    const auto [h, resto] =
        std::pair{bueno.substr(0, bueno.find('.')), bueno.substr(bueno.find('.') + 1)};
    const auto cuerpo = resto.substr(0, resto.find('.'));
    // The altered case changes the first character, whose six bits all belong to the signature.
    // The last of the 43 characters that encode 32 bytes carries two unused bits, so changing that
    // one might decode to the same bytes.
    const auto firma = resto.substr(resto.find('.') + 1);
    const nlohmann::json sinSub = {{"iss", kPar.clave}, {"exp", 1}};
    const struct {
        const char* caso;
        std::string token;
        std::optional<std::string> identidad;
    } casos[] = {
        {"el de LiveKit", bueno, "p-abc"},
        {"otro secreto", firmar(R"({"alg":"HS256"})", {{"iss", kPar.clave}, {"sub", "p-abc"}}, "x"),
         std::nullopt},
        {"otra clave de la API",
         firmar(R"({"alg":"HS256"})", {{"iss", "otra"}, {"sub", "p-abc"}}, kPar.secreto),
         std::nullopt},
        {"sin firma", h + "." + cuerpo + ".", std::nullopt},
        {"firma alterada", h + "." + cuerpo + "." + (firma[0] == 'A' ? "B" : "A") + firma.substr(1),
         std::nullopt},
        {"reclamos cambiados",
         h + "." + codificarBase64Url(R"({"iss":"moltrex-prueba","sub":"p-otro"})") + "." + firma,
         std::nullopt},
        {"alg none",
         firmar(R"({"alg":"none"})", {{"iss", kPar.clave}, {"sub", "p-abc"}}, kPar.secreto),
         std::nullopt},
        {"HS512",
         firmar(R"({"alg":"HS512"})", {{"iss", kPar.clave}, {"sub", "p-abc"}}, kPar.secreto),
         std::nullopt},
        {"sin identidad", firmar(R"({"alg":"HS256"})", sinSub, kPar.secreto), std::nullopt},
        {"identidad que no es texto",
         firmar(R"({"alg":"HS256"})", {{"iss", kPar.clave}, {"sub", 7}}, kPar.secreto),
         std::nullopt},
        {"cuatro partes", bueno + ".x", std::nullopt},
        {"basura", "no-es-un-token", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(identidadDeToken(c.token, kPar), c.identidad) << c.caso;
}

// The seal ties an identity to a key's digest and the API secret, so admission can be decided
// again from the current key list even when LiveKit has renewed the token.
TEST(Admision, UnaClaveRevocadaNoVuelveNiConUnTokenRefrescado) {
    const auto ana = resumenSha256("clave-de-ana");
    const auto mar = resumenSha256("clave-de-mar");
    const auto deAna = identidadSellada("000000000000", ana, kPar.secreto);
    const auto deMar = identidadSellada("111111111111", mar, kPar.secreto);
    const std::vector<EntradaDeClave> antes = {{"ana", ana, false}, {"mar", mar, false}};
    // Revoking leaves the entry with its flag set, while removing drops it from the list. Both
    // have to shut Ana out.
    const std::vector<EntradaDeClave> revocada = {{"ana", ana, true}, {"mar", mar, false}};
    const std::vector<EntradaDeClave> quitada = {{"mar", mar, false}};
    // Each identity travels in a correctly signed token, so the refusals below come from the seal
    // or the key list, not from the signature.
    const auto uri = [](const std::string& identidad) {
        return "/rtc?access_token=" + refrescado(identidad);
    };
    EXPECT_TRUE(admitirEnLiveKit(uri(deAna), {}, antes, kPar));
    EXPECT_TRUE(admitirEnLiveKit(uri(deMar), {}, antes, kPar));
    EXPECT_FALSE(admitirEnLiveKit(uri(deAna), {}, revocada, kPar));
    EXPECT_FALSE(admitirEnLiveKit(uri(deAna), {}, quitada, kPar));
    EXPECT_TRUE(admitirEnLiveKit(uri(deMar), {}, revocada, kPar));
    // An identity the service never sealed, or sealed under another secret.
    EXPECT_FALSE(admitirEnLiveKit(uri("p-000000000000"), {}, antes, kPar));
    // Here the token is signed with the right secret and only the seal inside it was made with
    // another.
    EXPECT_FALSE(
        admitirEnLiveKit(uri(identidadSellada("000000000000", ana, "otro")), {}, antes, kPar));
    // The random part is sealed too: another one with Ana's seal is nobody's.
    auto cambiada = deAna;
    // Swapping one digit for another keeps the length and leaves the seal as it was, so only the
    // random part differs from what was sealed.
    cambiada[2] = cambiada[2] == '0' ? '1' : '0';
    EXPECT_FALSE(admitirEnLiveKit(uri(cambiada), {}, antes, kPar));
}

}  // namespace
}  // namespace moltrex::servicio
