/*
 * Checks the decoding of key lists, the two watchers that read them and the timing of the watching
 * loop, with no real keyboard or real sleep. The list lives in a TeclasVigiladas that the watchers
 * read again at each look, so a test can replace it between calls to mirar(). Key state,
 * announcements and sleep are lambdas over local variables. A change that is undone between two
 * looks goes unseen, so a press or release needs a look of its own.
 */
#include "teclas_vigiladas.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>

namespace moltrex {
namespace {

using Lista = std::vector<std::int32_t>;

// Values outside 1 to 254 are dropped before the limit of four applies: of 0, 300, -5 and 65 to
// 69, the first three go, 65 to 68 fill the list and 69 is cut. Order and duplicates are kept, and
// a list left empty still counts as success.
TEST(VigilarTeclas, DecodificaYFiltra) {
    const struct {
        const char* argumentos;
        Lista guardadas;
    } casos[] = {
        {R"({"teclas":[81,87]})", {81, 87}},
        {R"({"teclas":[17,65,83]})", {17, 65, 83}},
        {R"({"teclas":[0,300,-5,65,66,67,68,69]})", {65, 66, 67, 68}},
        {R"({"teclas":[65,65]})", {65, 65}},
        {R"({"teclas":[]})", {}},
        {R"({"teclas":[0,255]})", {}},
        {R"({"teclas":[1,254,-2147483648,2147483647]})", {1, 254}},
        {R"({"teclas":[17,18,16,91,65,66,67,68]})", {17, 18, 16, 91}},
    };
    for (const auto& caso : casos) {
        TeclasVigiladas estado;
        const auto resultado = vigilarTeclas(estado, nlohmann::json::parse(caso.argumentos));
        ASSERT_TRUE(resultado.ok()) << caso.argumentos;
        EXPECT_TRUE(resultado.valor().is_null());
        EXPECT_EQ(estado.copiar(), caso.guardadas) << caso.argumentos;
    }
}

// One element of the wrong type fails the whole call, while an int32 outside the key range is only
// dropped. nlohmann::json parses 65.0, 6.5e1 and 1e2 as floating point, so they are refused
// although their value is whole. 18446744073709551615 would turn into -1 if it were narrowed.
TEST(VigilarTeclas, LosArgumentosMalosDejanLaListaAnterior) {
    const char* casos[] = {
        R"({})",
        R"({"teclas":65})",
        R"({"teclas":"65"})",
        R"({"teclas":[65.5]})",
        R"({"teclas":[65.0]})",
        R"({"teclas":[6.5e1]})",
        R"({"teclas":[1e2]})",
        R"({"teclas":[2147483648]})",
        R"({"teclas":[-2147483649]})",
        R"({"teclas":[18446744073709551615]})",
        R"({"teclas":[65,"66"]})",
        R"({"teclas":[null]})",
        R"({"teclas":[[65]]})",
        R"({"teclas":null})",
    };
    for (const char* argumentos : casos) {
        TeclasVigiladas estado;
        // Starting from a known list exposes a partial write as well as a clearing: after
        // [65,"66"] the state must still be 81, 87.
        estado.reemplazar({81, 87});
        const auto resultado = vigilarTeclas(estado, nlohmann::json::parse(argumentos));
        ASSERT_FALSE(resultado.ok()) << argumentos;
        EXPECT_NE(resultado.error().find("vigilar_teclas"), std::string::npos);
        EXPECT_NE(resultado.error().find("teclas"), std::string::npos);
        EXPECT_EQ(estado.copiar(), (Lista{81, 87})) << argumentos;
    }
}

// A keyboard whose held keys the test sets, and a count of the events.
struct Teclado {
    std::set<std::int32_t> abajo;
    // Codes in the order they were asked for, which shows where a look stopped.
    std::vector<std::int32_t> consultadas;
    int eventos = 0;
};

// The lambdas hold references to teclado, and the watcher sees later changes to teclas, so both
// must outlive it.
VigilanteDeTeclas vigilanteCon(TeclasVigiladas& teclas, Teclado& teclado) {
    return VigilanteDeTeclas(
        teclas,
        [&teclado](std::int32_t codigo) {
            teclado.consultadas.push_back(codigo);
            return teclado.abajo.count(codigo) != 0;
        },
        [&teclado] { ++teclado.eventos; });
}

TEST(VigilanteDeTeclas, UnEventoPorCadaPulsacionCompleta) {
    TeclasVigiladas teclas;
    teclas.reemplazar({81, 87});
    Teclado teclado;
    auto vigilante = vigilanteCon(teclas, teclado);

    teclado.abajo = {81};
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 0);
    teclado.abajo = {81, 87};
    vigilante.mirar();
    vigilante.mirar();
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 1) << "held keys give one event";
    // Releasing one key of the chord rearms the watcher, but only if a look falls while it is up;
    // hence the mirar() before the second press.
    teclado.abajo = {81};
    vigilante.mirar();
    teclado.abajo = {81, 87};
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 2) << "releasing W and pressing it again gives another";
}

// The list is walked in order and left at the first key that is up: 17 is down, 65 is up, so 83 is
// not asked about even though it is held.
TEST(VigilanteDeTeclas, DejaDePreguntarEnLaPrimeraTeclaSuelta) {
    TeclasVigiladas teclas;
    teclas.reemplazar({17, 65, 83});
    Teclado teclado;
    teclado.abajo = {17, 83};
    auto vigilante = vigilanteCon(teclas, teclado);
    vigilante.mirar();
    EXPECT_EQ(teclado.consultadas, (Lista{17, 65}));
    EXPECT_EQ(teclado.eventos, 0);
}

// "All keys are down" is trivially true of an empty list, so that list is treated apart: no query,
// no event, and the fired flag is cleared.
TEST(VigilanteDeTeclas, ListaVaciaNoDisparaYRearma) {
    TeclasVigiladas teclas;
    Teclado teclado;
    teclado.abajo = {65, 66};
    auto vigilante = vigilanteCon(teclas, teclado);
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 0);
    EXPECT_TRUE(teclado.consultadas.empty());

    teclas.reemplazar({65});
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 1);
    teclas.reemplazar({});
    vigilante.mirar();
    EXPECT_FALSE(vigilante.disparado());
}

TEST(VigilanteDeTeclas, CambiarLaListaConTodoPulsadoNoDisparaOtraVez) {
    TeclasVigiladas teclas;
    teclas.reemplazar({65, 66});
    Teclado teclado;
    teclado.abajo = {65, 66, 67};
    auto vigilante = vigilanteCon(teclas, teclado);
    vigilante.mirar();
    ASSERT_EQ(teclado.eventos, 1);
    // Both 66 and 67 are already down, so the new chord is complete at once; firing here would
    // give a second event with no new press.
    teclas.reemplazar({66, 67});
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 1) << "the fired flag survives the replacement";
    teclado.abajo = {65, 66};
    vigilante.mirar();
    teclado.abajo = {65, 66, 67};
    vigilante.mirar();
    EXPECT_EQ(teclado.eventos, 2);
}

// mirar() keeps the exception from its caller and the fired flag is set in spite of it, so a held
// chord is tried once and not at every look.
TEST(VigilanteDeTeclas, UnEnvioFallidoNoSeRepite) {
    TeclasVigiladas teclas;
    teclas.reemplazar({65});
    int intentos = 0;
    VigilanteDeTeclas vigilante(
        teclas, [](std::int32_t) { return true; },
        [&intentos] {
            ++intentos;
            throw std::runtime_error("sin oyentes");
        });
    vigilante.mirar();
    vigilante.mirar();
    EXPECT_EQ(intentos, 1);
    EXPECT_TRUE(vigilante.disparado());
}

// With one key in the list each look adds one query, so the sizes 0, 1, 2, 3 count the looks made
// before each sleep. The fourth sleep returns false and ends the loop without a look.
TEST(VigilanteDeTeclas, DuermeAntesDeMirarCadaVez) {
    TeclasVigiladas teclas;
    teclas.reemplazar({65});
    Teclado teclado;
    teclado.abajo = {65};
    auto vigilante = vigilanteCon(teclas, teclado);
    std::vector<std::string> orden;
    int vueltas = 0;
    std::stop_source parada;
    vigilante.vigilar(parada.get_token(), [&](std::stop_token, std::chrono::milliseconds periodo) {
        EXPECT_EQ(periodo, std::chrono::milliseconds(40));
        orden.push_back("dormir:" + std::to_string(teclado.consultadas.size()));
        return ++vueltas <= 3;
    });
    EXPECT_EQ(orden, (std::vector<std::string>{"dormir:0", "dormir:1", "dormir:2", "dormir:3"}));
    EXPECT_EQ(teclado.eventos, 1);
}

// The thread sleeps the long period until a push-to-talk key is set, the short one while it is,
// and the long one again once the page lets it go; the period is asked anew before each sleep.
TEST(VigilarCadaPeriodo, DuermeElPeriodoDeLaTeclaParaHablarMientrasHayUna) {
    TeclasVigiladas paraHablar;
    const std::vector<Lista> listas{{}, {86}, {86}, {}, {16, 86}};
    std::vector<std::chrono::milliseconds> dormidos;
    std::size_t miradas = 0;
    std::stop_source parada;
    vigilarCadaPeriodo(
        parada.get_token(),
        [&](std::stop_token, std::chrono::milliseconds periodo) {
            dormidos.push_back(periodo);
            // Once the five lists are used up the sixth sleep returns false, so there is one more
            // sleep than looks and listas is not read past its end.
            return miradas < listas.size();
        },
        [&](std::chrono::milliseconds) { paraHablar.reemplazar(listas[miradas++]); },
        [&] { return periodoDeVigilancia(paraHablar); });
    using std::chrono::milliseconds;
    EXPECT_EQ(dormidos,
              (std::vector<milliseconds>{milliseconds(40), milliseconds(40), milliseconds(10),
                                         milliseconds(10), milliseconds(40), milliseconds(10)}));
}

// Each case: the sleeps in a row, and after which of them the chord looks.
TEST(CadenciaDeLaCombinacion, LaCombinacionMiraCada40msDuermaLoQueDuermaElHilo) {
    using std::chrono::milliseconds;
    // Slept time adds up until it reaches 40 ms, then the count starts again. Four sleeps of 10
    // make one look; 10 + 10 + 40 is already past the mark, so the look comes at once.
    const struct {
        const char* nombre;
        std::vector<int> dormidos;
        std::vector<bool> miradas;
    } casos[] = {
        {"sin tecla para hablar, cada vez", {40, 40, 40}, {true, true, true}},
        {"con ella, una de cada cuatro",
         {10, 10, 10, 10, 10, 10, 10, 10},
         {false, false, false, true, false, false, false, true}},
        {"la tecla se va a mitad de cuenta", {10, 10, 40, 40}, {false, false, true, true}},
        {"la tecla llega tras una mirada", {40, 10, 10, 10, 10}, {true, false, false, false, true}},
    };
    for (const auto& caso : casos) {
        CadenciaDeLaCombinacion cadencia;
        std::vector<bool> miradas;
        for (const int ms : caso.dormidos) miradas.push_back(cadencia.toca(milliseconds(ms)));
        EXPECT_EQ(miradas, caso.miradas) << caso.nombre;
    }
}

// Each step: the keys held (or a new list), what the watcher announces at that look.
TEST(VigilanteDePulsacion, AnunciaCadaCambioSegunElEstadoReal) {
    struct Paso {
        std::set<std::int32_t> abajo;
        std::vector<bool> anuncios;
        // nullopt leaves the list as it is, while an empty Lista clears it.
        std::optional<Lista> lista = std::nullopt;
    };
    const struct {
        const char* que;
        Lista lista;
        std::vector<Paso> pasos;
    } casos[] = {
        {"press, hold (key repeat changes nothing), release",
         {86},
         {{{}, {}}, {{86}, {true}}, {{86}, {}}, {{86}, {}}, {{}, {false}}, {{}, {}}}},
        {"a chord opens only when all of it is down",
         {17, 86},
         {{{17}, {}}, {{17, 86}, {true}}, {{86}, {false}}, {{17, 86}, {true}}}},
        {"a release the system never reported is seen at the next look",
         {86},
         {{{86}, {true}}, {{}, {false}}}},
        {"clearing the list while held announces the release",
         {86},
         {{{86}, {true}}, {{86}, {false}, Lista{}}, {{86}, {}}}},
        {"an empty list never opens", {}, {{{86}, {}}, {{}, {}}}},
        {"another key than the watched one", {86}, {{{87}, {}}, {{86, 87}, {true}}}},
    };
    for (const auto& caso : casos) {
        TeclasVigiladas teclas;
        teclas.reemplazar(caso.lista);
        std::set<std::int32_t> abajo;
        std::vector<bool> anuncios;
        VigilanteDePulsacion vigilante(
            teclas, [&abajo](std::int32_t codigo) { return abajo.count(codigo) != 0; },
            [&anuncios](bool pulsada) { anuncios.push_back(pulsada); });
        int numero = 0;
        for (const auto& paso : caso.pasos) {
            if (paso.lista) teclas.reemplazar(*paso.lista);
            abajo = paso.abajo;
            anuncios.clear();
            vigilante.mirar();
            EXPECT_EQ(anuncios, paso.anuncios) << caso.que << ", paso " << numero++;
        }
    }
}

// The state moves only once its announcement has gone through: after a throw abajo() keeps the old
// value, so the next look finds the same difference and tries again.
TEST(VigilanteDePulsacion, UnAnuncioFallidoSeRepiteEnLaSiguienteMirada) {
    TeclasVigiladas teclas;
    teclas.reemplazar({86});
    bool abajo = true;
    int fallos = 1;
    std::vector<bool> anuncios;
    VigilanteDePulsacion vigilante(
        teclas, [&abajo](std::int32_t) { return abajo; },
        [&](bool pulsada) {
            if (fallos-- > 0) throw std::runtime_error("sin oyentes");
            anuncios.push_back(pulsada);
        });
    vigilante.mirar();
    EXPECT_FALSE(vigilante.abajo());
    vigilante.mirar();
    EXPECT_TRUE(vigilante.abajo());
    abajo = false;
    // The counter has dropped to -1 by now, so it is set again to make the release fail once.
    fallos = 1;
    vigilante.mirar();
    EXPECT_TRUE(vigilante.abajo()) << "the release is still to be announced";
    vigilante.mirar();
    EXPECT_EQ(anuncios, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace moltrex
