/*
 * Checks which OpenGL renderer names count as drawing on the processor, whatever the case of their
 * letters.
 */
#include "dibujo_de_la_ventana.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using moltrex::esRasterizadorPorSoftware;

TEST(DibujoDeLaVentana, SoloLosRasterizadoresQueCorrenEnElProcesador) {
    struct Caso {
        std::string_view renderizador;
        bool porSoftware;
    };
    // The word LLVM alone must not decide: the radeonsi entry contains it and is a real graphics
    // card, while llvmpipe is software. Keep both when changing the match.
    const Caso casos[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE (LLVM 19.1.7, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Microsoft Basic Render Driver", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        // No OpenGL to ask: the toolkit's default stays.
        {"", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(esRasterizadorPorSoftware(caso.renderizador), caso.porSoftware)
            << caso.renderizador;
    }
}

}  // namespace
