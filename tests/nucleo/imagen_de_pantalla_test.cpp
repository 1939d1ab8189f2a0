#include "imagen_de_pantalla.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace moltrex {
namespace {

std::uint32_t leer32(const std::vector<std::uint8_t>& datos, std::size_t en) {
    return datos[en] | datos[en + 1] << 8 | datos[en + 2] << 16 |
           static_cast<std::uint32_t>(datos[en + 3]) << 24;
}

// A frame whose every pixel says where it is: (x, y, row padding marker).
std::vector<std::uint8_t> marcada(std::uint32_t ancho, std::uint32_t alto, std::uint32_t paso) {
    std::vector<std::uint8_t> datos(std::size_t{paso} * alto, 0xEE);
    for (std::uint32_t y = 0; y < alto; ++y) {
        for (std::uint32_t x = 0; x < ancho; ++x) {
            auto* p = &datos[std::size_t{y} * paso + x * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(x >> 8);
            p[2] = static_cast<std::uint8_t>(y);
            p[3] = static_cast<std::uint8_t>(y >> 8);
        }
    }
    return datos;
}

TEST(ImagenDePantalla, CabeceraYFilasSinRelleno) {
    const auto datos = marcada(3, 2, 16);  // 4 bytes of padding a row
    const auto salida =
        empaquetarImagen({3, 2, 16, FormatoDePixeles::rgbx, datos.data(), datos.size()});
    ASSERT_EQ(salida.size(), kCabeceraDeImagen + 3 * 2 * 4);
    EXPECT_EQ(leer32(salida, 0), 3u);
    EXPECT_EQ(leer32(salida, 4), 2u);
    EXPECT_EQ(leer32(salida, 8), static_cast<std::uint32_t>(FormatoDePixeles::rgbx));
    EXPECT_EQ(leer32(salida, 12), 0u);
    // Second row, third pixel: x 2, y 1; no padding byte anywhere.
    EXPECT_EQ(leer32(salida, kCabeceraDeImagen + (3 + 2) * 4), 2u | 1u << 16);
    for (std::size_t i = kCabeceraDeImagen; i < salida.size(); ++i) EXPECT_NE(salida[i], 0xEE);
}

TEST(ImagenDePantalla, UnaPantallaGrandeSeReducePorUnFactorEntero) {
    const struct {
        std::uint32_t ancho, alto, anchoEsperado, altoEsperado;
    } casos[] = {
        {1920, 1080, 1920, 1080},  // the largest handed as it is
        {3840, 2160, 1920, 1080},  // 4K: every second pixel
        {2560, 1440, 1280, 720},   // 1440p: 2 (1.33 rounds up)
        {5120, 1440, 1706, 480},   // super-wide: its width decides (3)
        {1080, 1920, 540, 960},    // a portrait screen: its height decides
    };
    for (const auto& caso : casos) {
        const auto datos = marcada(caso.ancho, caso.alto, caso.ancho * 4);
        const auto salida = empaquetarImagen({caso.ancho, caso.alto, caso.ancho * 4,
                                              FormatoDePixeles::bgrx, datos.data(), datos.size()});
        ASSERT_EQ(salida.size(),
                  kCabeceraDeImagen + std::size_t{caso.anchoEsperado} * caso.altoEsperado * 4)
            << caso.ancho << "x" << caso.alto;
        EXPECT_EQ(leer32(salida, 0), caso.anchoEsperado);
        EXPECT_EQ(leer32(salida, 4), caso.altoEsperado);
        // The last pixel of the first row comes from the column the factor lands on.
        const std::uint32_t factor = caso.ancho / caso.anchoEsperado;
        const std::uint32_t x = (caso.anchoEsperado - 1) * factor;
        EXPECT_EQ(leer32(salida, kCabeceraDeImagen + (caso.anchoEsperado - 1) * 4), x & 0xFFFF)
            << caso.ancho << "x" << caso.alto;
    }
}

TEST(ImagenDePantalla, UnaVistaQueNoCuadraNoDaNada) {
    const auto datos = marcada(4, 4, 16);
    const struct {
        VistaDeImagen vista;
        const char* que;
    } casos[] = {
        {{4, 4, 12, FormatoDePixeles::bgrx, datos.data(), datos.size()}, "filas más cortas"},
        {{4, 4, 16, FormatoDePixeles::bgrx, datos.data(), datos.size() - 1}, "falta un byte"},
        {{0, 4, 16, FormatoDePixeles::bgrx, datos.data(), datos.size()}, "sin ancho"},
        {{4, 0, 16, FormatoDePixeles::bgrx, datos.data(), datos.size()}, "sin alto"},
        {{4, 4, 16, FormatoDePixeles::bgrx, nullptr, datos.size()}, "sin datos"},
    };
    for (const auto& caso : casos) EXPECT_TRUE(empaquetarImagen(caso.vista).empty()) << caso.que;
    // The last row may end at its last pixel, without the padding of the others.
    const auto conRelleno = marcada(4, 4, 20);
    EXPECT_FALSE(
        empaquetarImagen({4, 4, 20, FormatoDePixeles::bgrx, conRelleno.data(), 20 * 3 + 16})
            .empty());
}

TEST(ImagenDePantalla, UnaVentanaSeRecortaDeSuBufer) {
    // A window of 3x2 at (4, 1) in a buffer of 8x4 with rows of 40 bytes.
    const auto datos = marcada(8, 4, 40);
    const VistaDeImagen bufer{8, 4, 40, FormatoDePixeles::bgrx, datos.data(), datos.size()};
    const auto salida = empaquetarImagen(recortar(bufer, 4, 1, 3, 2));
    ASSERT_EQ(salida.size(), kCabeceraDeImagen + 3 * 2 * 4);
    EXPECT_EQ(leer32(salida, 0), 3u);
    EXPECT_EQ(leer32(salida, 4), 2u);
    EXPECT_EQ(leer32(salida, kCabeceraDeImagen), 4u | 1u << 16);          // its first pixel
    EXPECT_EQ(leer32(salida, kCabeceraDeImagen + 5 * 4), 6u | 2u << 16);  // its last one
    // A region that does not fit, or an empty one, leaves the whole buffer.
    for (const auto& [x, y, ancho, alto] :
         {std::array<std::uint32_t, 4>{6, 0, 3, 1}, std::array<std::uint32_t, 4>{0, 3, 1, 2},
          std::array<std::uint32_t, 4>{0, 0, 0, 0}}) {
        const auto entera = recortar(bufer, x, y, ancho, alto);
        EXPECT_EQ(entera.ancho, 8u);
        EXPECT_EQ(entera.datos, datos.data());
    }
}

}  // namespace
}  // namespace moltrex
