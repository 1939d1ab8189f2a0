/*
 * Checks when a start is refused for lack of a display, feeding faltaDePantalla its variables from
 * a map instead of the real environment. An empty variable counts like an unset one.
 */
#include <gtest/gtest.h>

#include <map>

#include "arranque.h"

namespace moltrex {
namespace {

TEST(Arranque, SinPantallaNoSeArranca) {
    const struct {
        std::map<std::string, std::string> variables;
        bool falta;
    } casos[] = {
        {{{"DISPLAY", ":99"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, true},
    };
    // A named platform looks only at its own variable: xcb with just WAYLAND_DISPLAY is refused,
    // and so is wayland with just DISPLAY.
    for (const auto& caso : casos) {
        const auto leer = [&](const char* nombre) -> std::optional<std::string> {
            const auto it = caso.variables.find(nombre);
            if (it == caso.variables.end()) return std::nullopt;
            return it->second;
        };
        const auto razon = faltaDePantalla(leer);
        // On a mismatch the unexpected reason is printed.
        EXPECT_EQ(razon.has_value(), caso.falta) << razon.value_or("");
        if (razon) {
            EXPECT_EQ(razon->rfind("no hay pantalla", 0), 0u) << *razon;
        }
    }
}

}  // namespace
}  // namespace moltrex
