/*
 * Checks how the profile folder is worked out from environment variables, without touching the
 * real environment. Each case supplies a map, a lambda turns it into the reader that
 * carpetaDelPerfil takes, and the result must be XDG_DATA_HOME, else HOME plus .local/share, with
 * the application's folder appended.
 */
#include <gtest/gtest.h>

#include <map>

#include "carpetas.h"

namespace moltrex {
namespace {

TEST(CarpetaDelPerfil, SegunLasVariables) {
    const struct {
        std::map<std::string, std::string> variables;
        std::optional<std::string> esperada;
    } casos[] = {
        {{{"XDG_DATA_HOME", "/datos"}, {"HOME", "/home/ana"}}, "/datos/com.dorvel.moltrex"},
        {{{"HOME", "/home/ana"}}, "/home/ana/.local/share/com.dorvel.moltrex"},
        // A relative or empty XDG_DATA_HOME is ignored, as the base-directory rules say.
        {{{"XDG_DATA_HOME", "datos"}, {"HOME", "/home/ana"}},
         "/home/ana/.local/share/com.dorvel.moltrex"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ana"}},
         "/home/ana/.local/share/com.dorvel.moltrex"},
        {{}, std::nullopt},
    };
    for (const auto& caso : casos) {
        // An absent name gives nullopt while a variable set to "" gives an empty string, so the
        // reader keeps the two cases apart.
        const auto leer = [&](const char* nombre) -> std::optional<std::string> {
            const auto it = caso.variables.find(nombre);
            if (it == caso.variables.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(carpetaDelPerfil(leer), caso.esperada);
    }
}

}  // namespace
}  // namespace moltrex
