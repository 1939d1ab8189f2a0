/*
 * Checks the step that turns a request head sent to the local gateway into the head for the
 * group's server. Each sample head is written with the word SECRETO in its path; conSecreto puts
 * the test secret there and reescribir passes the result on with a fixed secret and origin. An
 * accepted head comes back with its target server and its rewritten text, compared byte for byte;
 * a refused one comes back as an empty optional. The last test covers finDeLaCabecera, which says
 * where a head ends in the bytes received.
 */
#include "cabecera_de_la_pasarela.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

// The samples for another secret and for a secret's prefix are written from these digits: one
// differs in the first digit alone, the other stops after sixteen. Change them together, or those
// cases no longer test a near miss.
constexpr const char* kSecreto = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* kOrigen = "moltrex://localhost";

// Replaces each SECRETO in a copy of the text. The search starts again from the front every time,
// so the loop ends only because kSecreto does not itself contain that word.
std::string conSecreto(const std::string& texto) {
    std::string salida = texto;
    for (auto donde = salida.find("SECRETO"); donde != std::string::npos;
         donde = salida.find("SECRETO")) {
        salida.replace(donde, 7, kSecreto);
    }
    return salida;
}

// Empty when the head is refused. The host has a default because a single case, the IPv6 one,
// needs another.
std::optional<PeticionParaElServidor> reescribir(const std::string& cabecera,
                                                 const std::string& host = "voz.grupo.lan") {
    return peticionParaElServidor(conSecreto(cabecera), kSecreto, kOrigen, host);
}

// The path loses the secret and the letter after it: /s goes to port 7890 and /l to 7880. Host is
// written anew as the first header, even when the request had none, and the incoming Connection is
// dropped for one at the end: close, or Upgrade when a socket is asked for. The other headers keep
// their order and the case of their names, while spaces around a value go.
TEST(PeticionParaElServidor, LaRutaSinElSecretoYLasCabecerasDelServidor) {
    const struct {
        const char* que;
        std::string entrada;
        ServidorDeLaPasarela servidor;
        std::string salida;
    } casos[] = {
        {"a request to the token service",
         "GET /SECRETO/s/sesiones HTTP/1.1\r\nHost: 127.0.0.1:4000\r\nConnection: keep-alive\r\n"
         "Authorization: Bearer k\r\nOrigin: moltrex://localhost\r\n\r\n",
         ServidorDeLaPasarela::Servicio,
         "GET /sesiones HTTP/1.1\r\nHost: voz.grupo.lan:7890\r\nAuthorization: Bearer k\r\n"
         "Origin: moltrex://localhost\r\nConnection: close\r\n\r\n"},
        {"a preflight with a query",
         "OPTIONS /SECRETO/s/token?nombre=Ana HTTP/1.1\r\nOrigin: moltrex://localhost\r\n"
         "Access-Control-Request-Headers: authorization\r\n\r\n",
         ServidorDeLaPasarela::Servicio,
         "OPTIONS /token?nombre=Ana HTTP/1.1\r\nHost: voz.grupo.lan:7890\r\n"
         "Origin: moltrex://localhost\r\nAccess-Control-Request-Headers: authorization\r\n"
         "Connection: close\r\n\r\n"},
        {"LiveKit's signalling socket keeps its upgrade",
         "GET /SECRETO/l/rtc/v1?access_token=t HTTP/1.1\r\nHost: 127.0.0.1:4000\r\n"
         "Connection: Upgrade\r\nUpgrade: websocket\r\nOrigin: moltrex://localhost\r\n"
         "Sec-WebSocket-Key: abc==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         ServidorDeLaPasarela::LiveKit,
         "GET /rtc/v1?access_token=t HTTP/1.1\r\nHost: voz.grupo.lan:7880\r\nUpgrade: websocket\r\n"
         "Origin: moltrex://localhost\r\nSec-WebSocket-Key: abc==\r\nSec-WebSocket-Version: 13\r\n"
         "Connection: Upgrade\r\n\r\n"},
        {"the bare prefix and a query right after it",
         "GET /SECRETO/l?x=1 HTTP/1.1\r\norigin:   moltrex://localhost  \r\n\r\n",
         ServidorDeLaPasarela::LiveKit,
         "GET /?x=1 HTTP/1.1\r\nHost: voz.grupo.lan:7880\r\norigin: moltrex://localhost\r\n"
         "Connection: close\r\n\r\n"},
    };
    for (const auto& caso : casos) {
        const auto peticion = reescribir(caso.entrada);
        // An assertion rather than an expectation, since the lines below read through the
        // optional.
        ASSERT_TRUE(peticion) << caso.que;
        EXPECT_EQ(peticion->servidor, caso.servidor) << caso.que;
        EXPECT_EQ(peticion->cabecera, caso.salida) << caso.que;
    }
    // The host comes with its brackets and the port follows them. Searching with the line breaks
    // on both sides makes sure that the whole Host line matches.
    const auto ipv6 = reescribir("GET /SECRETO/s/ HTTP/1.1\r\nOrigin: moltrex://localhost\r\n\r\n",
                                 "[2001:db8::7]");
    ASSERT_TRUE(ipv6);
    EXPECT_NE(ipv6->cabecera.find("\r\nHost: [2001:db8::7]:7890\r\n"), std::string::npos);
}

// Nearly every entry is a good request with one thing wrong, so a refusal can be put down to that
// one thing. The lone line feed and carriage return matter because a server that took either for a
// line end would read a second Host.
TEST(PeticionParaElServidor, LoQueLaPaginaNoHaceNoPasa) {
    const std::string origen = "Origin: moltrex://localhost\r\n";
    const struct {
        const char* que;
        std::string entrada;
    } casos[] = {
        {"no secret", "GET /s/sesiones HTTP/1.1\r\n" + origen + "\r\n"},
        {"another secret",
         "GET /1123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef/s/ HTTP/1.1\r\n" +
             origen + "\r\n"},
        {"a secret's prefix", "GET /0123456789abcdef/s/ HTTP/1.1\r\n" + origen + "\r\n"},
        {"another server", "GET /SECRETO/x/ HTTP/1.1\r\n" + origen + "\r\n"},
        {"a longer segment", "GET /SECRETO/sx HTTP/1.1\r\n" + origen + "\r\n"},
        {"an absolute target",
         "GET http://voz.grupo.lan/SECRETO/s/ HTTP/1.1\r\n" + origen + "\r\n"},
        {"a POST", "POST /SECRETO/s/ HTTP/1.1\r\n" + origen + "\r\n"},
        {"a CONNECT", "CONNECT /SECRETO/s/ HTTP/1.1\r\n" + origen + "\r\n"},
        {"HTTP/1.0", "GET /SECRETO/s/ HTTP/1.0\r\n" + origen + "\r\n"},
        {"no origin", "GET /SECRETO/s/ HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"another origin", "GET /SECRETO/s/ HTTP/1.1\r\nOrigin: https://malo.example\r\n\r\n"},
        {"two origins", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + origen + "\r\n"},
        {"a folded line", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + " sigue\r\n\r\n"},
        {"a line without a colon", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + "nada\r\n\r\n"},
        {"a space in a name", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + "X Y: 1\r\n\r\n"},
        {"a lone line feed", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + "X: 1\nHost: otro\r\n\r\n"},
        {"a lone carriage return",
         "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + "X: 1\rHost: otro\r\n\r\n"},
        {"a control character", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen + "X: a\x01z\r\n\r\n"},
        {"an unfinished head", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen},
        {"too long a head", "GET /SECRETO/s/ HTTP/1.1\r\n" + origen +
                                "X: " + std::string(kCabeceraMaxima, 'a') + "\r\n\r\n"},
    };
    for (const auto& caso : casos) EXPECT_FALSE(reescribir(caso.entrada)) << caso.que;
    // Calls the function directly because reescribir passes kSecreto each time. The path has
    // nothing between its first two slashes, where the secret would go.
    EXPECT_FALSE(peticionParaElServidor("GET //s/ HTTP/1.1\r\n" + origen + "\r\n", "", kOrigen,
                                        "voz.grupo.lan"))
        << "no secret at all yet";
}

TEST(FinDeLaCabecera, JustoTrasLaLineaVacia) {
    // The result is the offset of the first byte after the blank line: 16 for the request line, 6
    // for the header and 2 for the blank line make 24, where "resto" starts.
    EXPECT_EQ(finDeLaCabecera("GET / HTTP/1.1\r\nA: b\r\n\r\nresto"), 24u);
    // A complete header line is not enough; without the blank line there is no end yet and the
    // result is empty.
    EXPECT_FALSE(finDeLaCabecera("GET / HTTP/1.1\r\nA: b\r\n"));
    EXPECT_FALSE(finDeLaCabecera(""));
}

}  // namespace
}  // namespace moltrex
