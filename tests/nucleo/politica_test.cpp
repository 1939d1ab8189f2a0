#include "politica.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

TEST(PoliticaDeContenido, FormaDeProduccion) {
    OpcionesDePolitica opciones;
    opciones.servidor = "10.1.2.3";
    opciones.digestos = {"AbC+/="};
    EXPECT_EQ(politicaDeContenido(opciones),
              "default-src 'self'; "
              "connect-src 'self' ws://10.1.2.3:7880 "
              "http://10.1.2.3:7880 http://10.1.2.3:7890; "
              "img-src 'self' blob: data:; "
              "media-src 'self' blob: mediastream:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-AbC+/='");
}

TEST(PoliticaDeContenido, FormaDeDesarrollo) {
    OpcionesDePolitica opciones;
    opciones.servidor = "127.0.0.1";
    opciones.servidorDesarrollo = "192.0.2.7";
    opciones.desarrollo = true;
    opciones.digestos = {"uno", "dos"};
    EXPECT_EQ(politicaDeContenido(opciones),
              "default-src 'self'; "
              "connect-src 'self' ws://localhost:1420 "
              "ws://127.0.0.1:7880 http://127.0.0.1:7880 http://127.0.0.1:7890 "
              "http://192.0.2.7:7890; "
              "img-src 'self' blob: data:; "
              "media-src 'self' blob: mediastream:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' 'sha256-uno' 'sha256-dos'");
}

}  // namespace
}  // namespace moltrex
