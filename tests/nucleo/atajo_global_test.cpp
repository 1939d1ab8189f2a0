#include "atajo_global.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

TEST(AnalizarAtajo, ModificadoresYUnaTecla) {
    const struct {
        const char* texto;
        bool control, alt, shift, super;
        const char* tecla;
    } casos[] = {
        {"Control+KeyM", true, false, false, false, "KeyM"},
        {"F8", false, false, false, false, "F8"},
        {"Pause", false, false, false, false, "Pause"},
        {"Control+Numpad1", true, false, false, false, "Numpad1"},
        {"Control+Alt+Shift+Super+KeyA", true, true, true, true, "KeyA"},
        {"Alt+Space", false, true, false, false, "Space"},
    };
    for (const auto& caso : casos) {
        const auto atajo = analizarAtajo(caso.texto);
        ASSERT_TRUE(atajo.ok()) << caso.texto;
        EXPECT_EQ(atajo.valor().control, caso.control) << caso.texto;
        EXPECT_EQ(atajo.valor().alt, caso.alt) << caso.texto;
        EXPECT_EQ(atajo.valor().shift, caso.shift) << caso.texto;
        EXPECT_EQ(atajo.valor().super, caso.super) << caso.texto;
        EXPECT_EQ(atajo.valor().tecla, caso.tecla) << caso.texto;
    }
}

TEST(AnalizarAtajo, LoQueNoSePuedeRegistrar) {
    for (const char* texto : {"", "Control", "Control+Alt", "KeyA+KeyB", "Control+", "+KeyM",
                              "Control+Control+KeyM", "Control++KeyM"}) {
        const auto atajo = analizarAtajo(texto);
        ASSERT_FALSE(atajo.ok()) << texto;
        EXPECT_EQ(atajo.error().rfind(std::string("El atajo «") + texto + "»", 0), 0u)
            << atajo.error();
    }
}

TEST(TeclaVirtual, DeCodigoYDeVuelta) {
    const struct {
        const char* codigo;
        int virtual_;
    } casos[] = {
        {"KeyA", 65}, {"KeyZ", 90},   {"Digit0", 48}, {"Digit9", 57}, {"F1", 112},
        {"F12", 123}, {"F24", 135},   {"F25", 0},     {"F0", 0},      {"F01", 0},
        {"Keya", 0},  {"Numpad1", 0}, {"Space", 0},   {"KeyAB", 0},   {"F", 0},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(teclaVirtualDeCodigo(caso.codigo), caso.virtual_) << caso.codigo;
        if (caso.virtual_ != 0) {
            EXPECT_EQ(codigoDeTeclaVirtual(caso.virtual_), caso.codigo);
        }
    }
    EXPECT_EQ(codigoDeTeclaVirtual(17), "Control");
    EXPECT_EQ(codigoDeTeclaVirtual(91), "MetaLeft");
    EXPECT_EQ(codigoDeTeclaVirtual(92), "");
    EXPECT_EQ(codigoDeTeclaVirtual(200), "");
}

}  // namespace
}  // namespace moltrex
