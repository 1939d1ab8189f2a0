/*
 * Checks the path of a screen-sharing choice. listarFuentes turns raw screen and window titles
 * into the list offered, fuentesComoJson writes it out, leerEleccion reads the user's choice back
 * from JSON, and filaElegida matches that choice against an offered list to get the row to share.
 */
#include "fuentes_para_compartir.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

using T = TipoDeFuente;

TEST(ListarFuentes, PantallasConNombrePropioYVentanasAjenasConSuTitulo) {
    struct Caso {
        std::vector<std::string> pantallas;
        std::vector<std::string> ventanas;
        std::vector<FuenteParaCompartir> esperado;
    };
    // The row is the position in the incoming list, not in the result: "moltrex" and the empty
    // title are dropped, yet "Notas" keeps row 3. Titles pass through without any HTML escaping.
    const std::vector<Caso> casos = {
        {{"Entire screen"},
         {"Juego", "moltrex", "", "Notas <b>&amp;</b>"},
         {{T::pantalla, 0, "Pantalla entera"},
          {T::ventana, 0, "Juego"},
          {T::ventana, 3, "Notas <b>&amp;</b>"}}},
        {{"Screen 1", "Screen 2"},
         {},
         {{T::pantalla, 0, "Pantalla 1"}, {T::pantalla, 1, "Pantalla 2"}}},
        {{}, {"moltrex"}, {}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(listarFuentes(caso.pantallas, caso.ventanas, {"moltrex"}), caso.esperado);
    }
    EXPECT_EQ(fuentesComoJson(listarFuentes({"Entire screen"}, {"Juego"}, {})),
              nlohmann::json::parse(R"([{"tipo":"pantalla","fila":0,"nombre":"Pantalla entera"},
                                        {"tipo":"ventana","fila":0,"nombre":"Juego"}])"));
}

TEST(LeerEleccion, SoloTipoFilaYNombreBienFormados) {
    const auto bien = leerEleccion({{"tipo", "ventana"}, {"fila", 2}, {"nombre", "Juego"}});
    ASSERT_TRUE(bien.ok());
    EXPECT_EQ(bien.valor(), (FuenteParaCompartir{T::ventana, 2, "Juego"}));
    // Numbers are not coerced: 1.5 and the string "1" are both refused. 99999999999 does not fit
    // in 32 bits and must be an error, not a wrapped row.
    for (const char* texto : {
             R"({})",
             R"({"tipo":"escritorio","fila":0,"nombre":"x"})",
             R"({"tipo":"ventana","fila":-1,"nombre":"x"})",
             R"({"tipo":"ventana","fila":1.5,"nombre":"x"})",
             R"({"tipo":"ventana","fila":"1","nombre":"x"})",
             R"({"tipo":"ventana","fila":1})",
             R"({"tipo":"ventana","fila":99999999999,"nombre":"x"})",
         }) {
        const auto resultado = leerEleccion(nlohmann::json::parse(texto));
        ASSERT_FALSE(resultado.ok()) << texto;
        EXPECT_NE(resultado.error().find("pantalla"), std::string::npos);
    }
}

// A choice the list no longer offers as shown gives no row: the request is cancelled rather than
// answered with the whole screen.
TEST(FilaElegida, SoloLaQueSigueOfrecidaConElMismoNombre) {
    const auto ofrecidas = listarFuentes({"Entire screen"}, {"Juego", "Notas"}, {"moltrex"});
    // The result is the row among the windows, 1, not the entry's place in ofrecidas, which is 2
    // because the screen comes first.
    EXPECT_EQ(filaElegida(ofrecidas, {T::ventana, 1, "Notas"}), 1);
    EXPECT_EQ(filaElegida(ofrecidas, {T::pantalla, 0, "Pantalla entera"}), 0);
    // Row 1 exists but is now called "Notas", so the name decides against it.
    EXPECT_EQ(filaElegida(ofrecidas, {T::ventana, 1, "Juego"}), std::nullopt);
    EXPECT_EQ(filaElegida(ofrecidas, {T::ventana, 5, "Notas"}), std::nullopt);
    EXPECT_EQ(filaElegida(ofrecidas, {T::pantalla, 0, "Notas"}), std::nullopt);
    // listarFuentes has already removed the application's own window, so even a choice with the
    // right row and name finds nothing.
    const auto conLaPropia = listarFuentes({}, {"moltrex"}, {"moltrex"});
    EXPECT_EQ(filaElegida(conLaPropia, {T::ventana, 0, "moltrex"}), std::nullopt);
}

}  // namespace
}  // namespace moltrex
