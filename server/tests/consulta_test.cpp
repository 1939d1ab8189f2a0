/*
 * Tests the splitting and decoding of a URL query. The text is cut into name and value pairs whose
 * order is kept, with escapes decoded in names as well, and a lookup then returns the first value
 * under a name, or nullopt when the name is absent.
 */
#include "nucleo/consulta.h"

#include <gtest/gtest.h>

namespace moltrex::servicio {
namespace {

TEST(Consulta, DecodificaComoLosParametrosDeFormulario) {
    const struct {
        const char* entrada;
        // In the first case the literal is split before "a 2" because a hex escape takes in every
        // hex digit that follows it, and "a" is one.
        const char* esperado;
    } casos[] = {
        {"Pe%C3%B1a+2",
         "Pe\xC3\xB1"
         "a 2"},
        {"a%2Bb", "a+b"},
        {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},    // "%" at the end stays
        {"%zz%4", "%zz%4"},  // malformed escapes stay
        {"", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(decodificarComponente(c.entrada), std::string(c.esperado)) << c.entrada;
    }
    // The length is given because a decoded NUL would end a plain C string.
    EXPECT_EQ(decodificarComponente("%00x"), std::string("\0x", 2));
}

TEST(Consulta, SeparaLosParametrosEnSuOrden) {
    const struct {
        const char* consulta;
        Parametros esperado;
    } casos[] = {
        {"nombre=Ana&sala=sala-abc123", {{"nombre", "Ana"}, {"sala", "sala-abc123"}}},
        {"&&nombre=Ana&", {{"nombre", "Ana"}}},
        {"nombre", {{"nombre", ""}}},
        {"nombre=a=b", {{"nombre", "a=b"}}},
        {"n%6Fmbre=x", {{"nombre", "x"}}},
        {"=x", {{"", "x"}}},
        {"", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(analizarConsulta(c.consulta), c.esperado) << c.consulta;
}

TEST(Consulta, ElPrimerValorGana) {
    const auto parametros = analizarConsulta("nombre=Ana&nombre=Eva&sala=");
    EXPECT_EQ(primerValor(parametros, "nombre"), "Ana");
    EXPECT_EQ(primerValor(parametros, "sala"), "");
    EXPECT_EQ(primerValor(parametros, "otro"), std::nullopt);
}

}  // namespace
}  // namespace moltrex::servicio
