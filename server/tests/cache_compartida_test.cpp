/*
 * Tests a cache that holds one computed value for a set time and lets simultaneous callers share
 * one computation. Time comes from a hand-driven clock, so expiry is tested without waiting for
 * it. The sharing test uses real threads, with two latches that hold the computation open while
 * the other callers arrive.
 */
#include "nucleo/cache_compartida.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace moltrex::servicio {
namespace {

using namespace std::chrono_literals;

struct RelojFalso {
    std::atomic<std::chrono::steady_clock::time_point> ahora{};
    // The returned function keeps a pointer to this object, so the clock has to outlive the cache;
    // the tests declare it first.
    RelojMonotono funcion() {
        return [this] { return ahora.load(); };
    }
    void avanzar(std::chrono::milliseconds d) { ahora = ahora.load() + d; }
};

TEST(CacheCompartida, QuienesPreguntanALaVezCompartenUnSoloCalculo) {
    RelojFalso reloj;
    CacheCompartida<int> cache(1s, reloj.funcion());
    std::atomic<int> calculos{0};
    std::latch dentro(1);
    std::latch soltar(1);
    auto calcular = [&] {
        ++calculos;
        dentro.count_down();
        soltar.wait();
        return 42;
    };

    std::vector<std::thread> hilos;
    std::vector<int> resultados(8, 0);
    hilos.emplace_back([&] { resultados[0] = cache.obtener(calcular); });
    dentro.wait();  // the first caller is computing now
    for (int i = 1; i < 8; ++i) {
        // Each thread writes its own element of a vector sized beforehand, so the results need no
        // lock. The index is captured by value because the loop goes on changing it.
        hilos.emplace_back([&, i] { resultados[i] = cache.obtener(calcular); });
    }
    std::this_thread::sleep_for(50ms);  // let the others reach the cache and wait
    soltar.count_down();
    for (auto& h : hilos) h.join();

    EXPECT_EQ(calculos, 1);
    for (int r : resultados) EXPECT_EQ(r, 42);
}

TEST(CacheCompartida, RecalculaCuandoVence) {
    RelojFalso reloj;
    CacheCompartida<int> cache(1s, reloj.funcion());
    int calculos = 0;
    auto calcular = [&] { return ++calculos; };

    EXPECT_EQ(cache.obtener(calcular), 1);
    reloj.avanzar(999ms);
    EXPECT_EQ(cache.obtener(calcular), 1);
    // 999 ms plus 1 ms makes exactly the 1 s lifetime, at which the value already counts as
    // expired.
    reloj.avanzar(1ms);
    EXPECT_EQ(cache.obtener(calcular), 2);
    EXPECT_EQ(cache.obtener(calcular), 2);
}

TEST(CacheCompartida, UnCalculoFallidoNoBloqueaAlSiguiente) {
    RelojFalso reloj;
    CacheCompartida<int> cache(1s, reloj.funcion());
    EXPECT_THROW(cache.obtener([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(cache.obtener([] { return 7; }), 7);
}

}  // namespace
}  // namespace moltrex::servicio
