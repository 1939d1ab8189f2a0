/*
 * Checks how long to wait before reloading a page whose process has ended, and the text that
 * announces it. One object remembers earlier ends between calls and answers each new end with a
 * delay. The tests pass in made-up times, so nothing sleeps. The text comes from a separate
 * function that needs only the kind of end, its code and the delay.
 */
#include "recarga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moltrex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RecargasDeLaPagina, InmediatasYDespuesCadaVezMasEspaciadas) {
    // In the loop the first three ends reload at once, then the wait doubles: 1, 2, 4 and 8 s. In
    // the last case 60 s pass between the ends at 3 and 63, which brings the wait back to zero.
    const struct {
        const char* caso;
        std::vector<seconds> fines;  // when each process ended, from the start
        std::vector<milliseconds> esperas;
    } casos[] = {
        {"una y otra, a ratos", {seconds(0), seconds(5)}, {milliseconds(0), milliseconds(0)}},
        {"en bucle",
         {seconds(0), seconds(1), seconds(2), seconds(3), seconds(5), seconds(8), seconds(13)},
         {milliseconds(0), milliseconds(0), milliseconds(0), milliseconds(1000), milliseconds(2000),
          milliseconds(4000), milliseconds(8000)}},
        // A process that lived a calm spell starts the count again.
        {"tras la calma",
         {seconds(0), seconds(1), seconds(2), seconds(3), seconds(63), seconds(64)},
         {milliseconds(0), milliseconds(0), milliseconds(0), milliseconds(1000), milliseconds(0),
          milliseconds(0)}},
    };
    for (const auto& caso : casos) {
        // A new object for each case, since the count of ends lives in it.
        RecargasDeLaPagina recargas;
        const RecargasDeLaPagina::Reloj::time_point origen{};
        std::vector<milliseconds> esperas;
        for (const auto fin : caso.fines) esperas.push_back(recargas.alTerminar(origen + fin));
        EXPECT_EQ(esperas, caso.esperas) << caso.caso;
    }
}

TEST(RecargasDeLaPagina, LaEsperaNoPasaDelMaximo) {
    RecargasDeLaPagina recargas;
    RecargasDeLaPagina::Reloj::time_point ahora{};
    milliseconds espera{};
    // Unbounded doubling over 200 ends would overflow the millisecond count, so the limit has to
    // hold at each step, not just at the last.
    for (int i = 0; i < 200; ++i) {
        ahora += seconds(1);
        espera = recargas.alTerminar(ahora);
        ASSERT_LE(espera, kEsperaMaxima);
    }
    EXPECT_EQ(espera, kEsperaMaxima);
}

TEST(AvisoDeFinDelProceso, DiceComoTerminoYCuandoVuelve) {
    const struct {
        FinDelProceso fin;
        int codigo;
        milliseconds espera;
        const char* aviso;
    } casos[] = {
        {FinDelProceso::Matado, 9, milliseconds(0),
         "(matado por una señal, código 9); se vuelve a cargar."},
        {FinDelProceso::Caida, 139, milliseconds(0), "(se cayó, código 139); se vuelve a cargar."},
        {FinDelProceso::ConError, 1, milliseconds(4000),
         "(con error, código 1); se vuelve a cargar en 4 s."},
        // A wait is given in whole seconds, rounded up.
        {FinDelProceso::Normal, 0, milliseconds(1500),
         "(sin error, código 0); se vuelve a cargar en 2 s."},
    };
    // A zero wait leaves out the "en N s" part altogether.
    for (const auto& caso : casos) {
        EXPECT_EQ(avisoDeFinDelProceso(caso.fin, caso.codigo, caso.espera),
                  std::string("moltrex: el proceso de la página terminó ") + caso.aviso);
    }
}

}  // namespace
}  // namespace moltrex
