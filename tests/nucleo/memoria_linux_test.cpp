#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

#include "memoria.h"

namespace {

// Resident pages of this process, in bytes.
long residente() {
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long paginas = 0;
    statm >> total >> paginas;
    return paginas * sysconf(_SC_PAGESIZE);
}

// Freed memory the allocator keeps because a block still in use lies above it at the end of
// the heap: only the pages in the middle can go back.
TEST(Memoria, DevuelveLasPaginasLibresEnMedioDelMonticulo) {
    constexpr std::size_t kBloque = 64 * 1024;  // under the size the allocator maps on its own
    constexpr std::size_t kBloques = 1024;      // 64 MiB
    std::vector<std::unique_ptr<std::byte[]>> bloques;
    for (std::size_t i = 0; i < kBloques; ++i) {
        bloques.push_back(std::make_unique<std::byte[]>(kBloque));
        for (std::size_t k = 0; k < kBloque; k += 4096) bloques.back()[k] = std::byte{1};
    }
    auto ultimo = std::move(bloques.back());
    bloques.clear();
    const long antes = residente();
    moltrex::devolverMemoriaLibre();
    const long despues = residente();
    EXPECT_GT(antes - despues, 32L * 1024 * 1024) << "antes " << antes << ", después " << despues;
    ultimo[0] = std::byte{2};
}

}  // namespace
