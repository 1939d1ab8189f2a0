/*
 * Covers a lookup that finds one header in raw request text, and the phrase chosen for an HTTP
 * error status. The lookup ignores case in the name, trims blanks around the value, takes the
 * first of repeated headers and stops at the blank line. An absent header gives nullopt, while one
 * without a value gives an empty string.
 */
#include "nucleo/cabeceras.h"

#include <gtest/gtest.h>

#include "nucleo/mensajes.h"

namespace moltrex::servicio {
namespace {

TEST(Cabeceras, ElOrigenEnLaCabeceraCruda) {
    // Puts the header more than 9000 characters into the text, behind a long request line.
    const std::string largo(9000, 'x');
    const struct {
        std::string crudo;
        std::optional<std::string> origen;
    } casos[] = {
        {"GET /token?nombre=" + largo +
             " HTTP/1.1\r\nHost: a\r\nOrigin: moltrex://localhost\r\n\r\n",
         "moltrex://localhost"},
        {"GET / HTTP/1.1\r\norigin:\t http://localhost:1420 \t\r\n\r\n", "http://localhost:1420"},
        {"GET / HTTP/1.1\nORIGIN: a\n\n", "a"},  // bare LF
        {"GET / HTTP/1.1\r\nOrigin: primero\r\nOrigin: segundo\r\n\r\n", "primero"},
        {"GET / HTTP/1.1\r\nOrigin:\r\n\r\n", ""},
        // Not a header of this request: the request line, after the head, a longer name, a
        // line still arriving.
        {"Origin: a\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nOrigin: b\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nX-Origin: a\r\nOrigins: b\r\n\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nOrigin: moltrex://loc", std::nullopt},
        {"GET / HTTP/1.1\r\nsin dos puntos\r\nOrigin: a\r\n\r\n", "a"},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        // Printing just the start of the text keeps a failure of the 9000-character case readable.
        EXPECT_EQ(cabeceraEnCrudo(c.crudo, "Origin"), c.origen) << c.crudo.substr(0, 60);
    }
}

TEST(Cabeceras, FraseDeCadaErrorDeLaBiblioteca) {
    const struct {
        int estado;
        std::string_view frase;
    } casos[] = {
        {400, "La petición no es válida."},          {404, "No existe esa dirección."},
        {405, "La petición no es válida."},          {413, "La petición es demasiado grande."},
        {414, "La petición es demasiado larga."},    {431, "La petición no es válida."},
        {500, "El servicio tuvo un error interno."}, {503, "El servicio tuvo un error interno."},
    };
    // Statuses share phrases: 405 and 431 read like 400, and 503 like 500.
    for (const auto& c : casos) EXPECT_EQ(mensajes::mensajeDeEstado(c.estado), c.frase) << c.estado;
}

}  // namespace
}  // namespace moltrex::servicio
