/*
 * Checks the page's content policy and the matching test for single destinations. Both read the
 * same OpcionesDePolitica: politicaDeContenido writes it out as header text, and destinoPermitido
 * answers for one scheme, host and port, given the page's own origin. The whole text is compared,
 * so the order of the directives and of the sources within them is part of what is fixed here. A
 * change to what may be connected to has to show in both functions.
 */
#include "politica.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

// One gateway port yields two sources, http and ws, both on 127.0.0.1.
TEST(PoliticaDeContenido, FormaDeProduccion) {
    OpcionesDePolitica opciones;
    opciones.puertoDeLaPasarela = 40200;
    // The digest goes in as given, with its + / and = untouched, between 'sha256- and the closing
    // quote.
    opciones.digestos = {"AbC+/="};
    EXPECT_EQ(politicaDeContenido(opciones),
              "default-src 'self'; "
              "connect-src 'self' http://127.0.0.1:40200 ws://127.0.0.1:40200; "
              "img-src 'self' blob: data:; "
              "media-src 'self' blob: mediastream:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'wasm-unsafe-eval' blob: 'sha256-AbC+/='; "
              "object-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(PoliticaDeContenido, FormaDeDesarrollo) {
    OpcionesDePolitica opciones;
    opciones.puertoDeLaPasarela = kPuertoDeLaPasarelaDeDesarrollo;
    opciones.desarrollo = true;
    opciones.digestos = {"uno", "dos"};
    EXPECT_EQ(politicaDeContenido(opciones),
              "default-src 'self'; "
              "connect-src 'self' ws://localhost:1420 "
              "http://127.0.0.1:1421 ws://127.0.0.1:1421; "
              "img-src 'self' blob: data:; "
              "media-src 'self' blob: mediastream:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'wasm-unsafe-eval' blob: 'sha256-uno' 'sha256-dos'; "
              "object-src 'none'; base-uri 'none'; form-action 'none'");
}

// The gateway's port is left as the options start out. connect-src then shrinks to 'self', while
// the other directives stay as in production.
TEST(PoliticaDeContenido, SinInvitacionNingunServidor) {
    OpcionesDePolitica opciones;
    opciones.digestos = {"uno"};
    EXPECT_EQ(politicaDeContenido(opciones),
              "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; "
              "media-src 'self' blob: mediastream:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'wasm-unsafe-eval' blob: 'sha256-uno'; "
              "object-src 'none'; base-uri 'none'; form-action 'none'");
    // With no gateway port, the ports of the group's server must not open a way of their own.
    EXPECT_FALSE(destinoPermitido(opciones, "moltrex://localhost", {"https", "", 7890}));
    EXPECT_FALSE(destinoPermitido(opciones, "moltrex://localhost", {"wss", "", 7880}));
}

TEST(PoliticaDeContenido, ElCanalDeImagenesDelAnfitrionSoloEnSuPuerto) {
    OpcionesDePolitica opciones;
    opciones.puertoDeLaPasarela = 40200;
    opciones.puertoDeImagenes = 40123;
    // The searched text runs on into the start of the gateway's source, so it also fixes the
    // order: the image channel first, then the gateway.
    EXPECT_NE(politicaDeContenido(opciones).find("connect-src 'self' ws://127.0.0.1:40123 http://"),
              std::string::npos);
    EXPECT_TRUE(destinoPermitido(opciones, "moltrex://localhost", {"ws", "127.0.0.1", 40123}));
    // Each of these three changes one thing from the allowed destination: the port, the scheme,
    // then the host. Even localhost does not stand for 127.0.0.1.
    EXPECT_FALSE(destinoPermitido(opciones, "moltrex://localhost", {"ws", "127.0.0.1", 40124}));
    EXPECT_FALSE(destinoPermitido(opciones, "moltrex://localhost", {"wss", "127.0.0.1", 40123}));
    EXPECT_FALSE(destinoPermitido(opciones, "moltrex://localhost", {"ws", "localhost", 40123}));
}

TEST(DestinoPermitido, SoloLoPropioYLasConexionesDeLaPolitica) {
    OpcionesDePolitica produccion;
    produccion.puertoDeLaPasarela = 40200;
    // A copy, so both forms share gateway port 40200 and differ only in the development flag and
    // the origin passed below.
    OpcionesDePolitica desarrollo = produccion;
    desarrollo.desarrollo = true;
    const char* propio = "moltrex://localhost";
    const char* propioDesarrollo = "http://localhost:1420";
    const struct {
        Destino destino;
        bool produccion;  // allowed in the production form
        bool desarrollo;  // allowed in the development form
    } casos[] = {
        {{"moltrex", "localhost", -1}, true, false},
        {{"MOLTREX", "LocalHost", -1}, true, false},
        {{"moltrex", "otro", -1}, false, false},
        {{"moltrex", "localhost", 80}, false, false},
        {{"blob", "", -1}, true, true},
        {{"data", "", -1}, true, true},
        {{"http", "127.0.0.1", 40200}, true, true},
        {{"ws", "127.0.0.1", 40200}, true, true},
        {{"WS", "127.0.0.1", 40200}, true, true},
        {{"https", "127.0.0.1", 40200}, false, false},
        {{"http", "127.0.0.1", 40201}, false, false},
        {{"http", "localhost", 40200}, false, false},
        // The group's server only through the gateway, never directly.
        {{"wss", "10.1.2.3", 7880}, false, false},
        {{"https", "10.1.2.3", 7880}, false, false},
        {{"https", "10.1.2.3", 7890}, false, false},
        {{"ws", "10.1.2.3", 7880}, false, false},
        {{"http", "10.1.2.3", 7880}, false, false},
        {{"http", "10.1.2.3", 7890}, false, false},
        {{"wss", "10.1.2.3", 7890}, false, false},
        {{"https", "10.1.2.3", -1}, false, false},
        {{"https", "10.1.2.3", 443}, false, false},
        {{"https", "10.1.2.4", 7890}, false, false},
        {{"http", "localhost", 1420}, false, true},
        {{"ws", "localhost", 1420}, false, true},
        {{"http", "ipc.localhost", -1}, false, false},
        {{"ipc", "localhost", -1}, false, false},
        {{"file", "", -1}, false, false},
        {{"qrc", "", -1}, false, false},
        {{"https", "example.org", -1}, false, false},
    };
    for (const auto& caso : casos) {
        const auto& d = caso.destino;
        // Names the failing destination, since the same two checks run for the whole table.
        const std::string nombre = d.esquema + "://" + d.host + ":" + std::to_string(d.puerto);
        EXPECT_EQ(destinoPermitido(produccion, propio, d), caso.produccion) << nombre;
        EXPECT_EQ(destinoPermitido(desarrollo, propioDesarrollo, d), caso.desarrollo) << nombre;
    }
}

}  // namespace
}  // namespace moltrex
