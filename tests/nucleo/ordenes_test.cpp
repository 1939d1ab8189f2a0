/*
 * Exercises a table of named commands through its text interface. A handler registered under a
 * name takes parsed JSON and returns a result; invoking that name with raw argument text gives
 * back serialised JSON or an error message, compared whole here.
 */
#include "ordenes.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

Ordenes conEco() {
    Ordenes ordenes;
    ordenes.registrar("eco", [](const nlohmann::json& argumentos) {
        return Resultado<nlohmann::json>::exito(argumentos);
    });
    ordenes.registrar("falla", [](const nlohmann::json&) {
        return Resultado<nlohmann::json>::fallo("No se pudo.");
    });
    return ordenes;
}

TEST(Ordenes, UnaOrdenRegistradaDevuelveSuResultado) {
    const auto resultado = conEco().invocar("eco", R"({"a":[1,2],"b":"ñ"})");
    ASSERT_TRUE(resultado.ok());
    // Compared as text, so the output has to be compact and keep ñ unescaped.
    EXPECT_EQ(resultado.valor(), R"({"a":[1,2],"b":"ñ"})");
}

TEST(Ordenes, LosRechazosLlevanSuMotivo) {
    // The eco handler cannot fail, so its three messages come from a check made before it runs: an
    // array, cut-off text and empty text are refused alike.
    const struct {
        const char* orden;
        const char* argumentos;
        const char* error;
    } casos[] = {
        {"desconocida", "{}", "Orden no permitida: desconocida"},
        {"", "{}", "Orden no permitida: "},
        {"eco", "[1]", "Los argumentos de eco tienen que ser un objeto JSON."},
        {"eco", "{", "Los argumentos de eco tienen que ser un objeto JSON."},
        {"eco", "", "Los argumentos de eco tienen que ser un objeto JSON."},
        {"falla", "{}", "No se pudo."},
    };
    const auto ordenes = conEco();
    for (const auto& caso : casos) {
        const auto resultado = ordenes.invocar(caso.orden, caso.argumentos);
        ASSERT_FALSE(resultado.ok()) << caso.orden << " " << caso.argumentos;
        EXPECT_EQ(resultado.error(), caso.error);
    }
}

}  // namespace
}  // namespace moltrex
