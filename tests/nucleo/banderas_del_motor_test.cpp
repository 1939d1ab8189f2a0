/*
 * Checks how one more feature is added to Chromium's --disable-features without losing the flags
 * the user already gave. conFuncionApagada receives the engine's environment variable, if set, and
 * the program's arguments, and returns both. A set variable is the one that gets changed; without
 * it the feature goes among the arguments after --webEngineArgs, and with neither a new variable
 * is made. The three tests take these cases in turn, and each also checks that the other place
 * stays untouched.
 */
#include "banderas_del_motor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace moltrex {
namespace {

constexpr std::string_view kF = "WebRtcHideLocalIpsWithMdns";

TEST(BanderasDelMotor, LaVariableLlevaLaFuncionSinPerderLasDelUsuario) {
    // An empty variable still counts as set and receives the flag, unlike std::nullopt in the
    // tests below. An existing list is extended in place, and a trailing space is not doubled. In
    // the quoted case the name goes after the closing quote, where it still belongs to the same
    // word. A flag inside the quoted value of --x is part of that value, so a separate one is
    // added.
    const struct {
        const char* caso;
        std::string antes;
        std::string despues;
    } casos[] = {
        {"vacía", "", "--disable-features=WebRtcHideLocalIpsWithMdns"},
        {"otras banderas", "--no-sandbox --enable-logging",
         "--no-sandbox --enable-logging --disable-features=WebRtcHideLocalIpsWithMdns"},
        {"con un espacio al final", "--no-sandbox ",
         "--no-sandbox --disable-features=WebRtcHideLocalIpsWithMdns"},
        {"ya apaga otras", "--disable-features=A,B --no-sandbox",
         "--disable-features=A,B,WebRtcHideLocalIpsWithMdns --no-sandbox"},
        // Chromium keeps the last one: ours goes into that one.
        {"dos veces", "--disable-features=A --disable-features=B",
         "--disable-features=A --disable-features=B,WebRtcHideLocalIpsWithMdns"},
        {"entre comillas", "--disable-features=\"A,B\" --x=\"c d\"",
         "--disable-features=\"A,B\",WebRtcHideLocalIpsWithMdns --x=\"c d\""},
        {"ya la apaga", "--disable-features=A,WebRtcHideLocalIpsWithMdns",
         "--disable-features=A,WebRtcHideLocalIpsWithMdns"},
        {"la apagaba una anterior, no la que vale",
         "--disable-features=WebRtcHideLocalIpsWithMdns --disable-features=B",
         "--disable-features=WebRtcHideLocalIpsWithMdns "
         "--disable-features=B,WebRtcHideLocalIpsWithMdns"},
        // A name that only starts like ours is another feature.
        {"un nombre más largo", "--disable-features=WebRtcHideLocalIpsWithMdnsX",
         "--disable-features=WebRtcHideLocalIpsWithMdnsX,WebRtcHideLocalIpsWithMdns"},
        {"dentro de otra bandera", "--x=\"--disable-features=A\"",
         "--x=\"--disable-features=A\" --disable-features=WebRtcHideLocalIpsWithMdns"},
    };
    // These hold both --webEngineArgs and a list of their own, so the test would notice if the
    // arguments were changed although the variable is set.
    const std::vector<std::string> argumentos = {"moltrex", "--webEngineArgs",
                                                 "--disable-features=Z"};
    for (const auto& caso : casos) {
        const auto banderas = conFuncionApagada({caso.antes, argumentos}, kF);
        EXPECT_EQ(banderas.entorno, std::optional<std::string>(caso.despues)) << caso.caso;
        // The engine does not read the arguments then: they stay as they were.
        EXPECT_EQ(banderas.argumentos, argumentos) << caso.caso;
    }
}

// Without --webEngineArgs the engine reads none of the arguments (a --disable-features among
// them is the application's): the variable, set now, carries ours, and the arguments stay.
TEST(BanderasDelMotor, SinVariableNiWebEngineArgsLaVariableNueva) {
    using Argumentos = std::vector<std::string>;
    for (const Argumentos& argumentos :
         {Argumentos{"moltrex"},
          Argumentos{"moltrex", "-platform", "xcb", "--disable-features=A"}}) {
        const auto banderas = conFuncionApagada({std::nullopt, argumentos}, kF);
        EXPECT_EQ(banderas.entorno,
                  std::optional<std::string>("--disable-features=WebRtcHideLocalIpsWithMdns"));
        EXPECT_EQ(banderas.argumentos, argumentos);
    }
}

TEST(BanderasDelMotor, SinVariableLaFuncionVaTrasWebEngineArgs) {
    using Argumentos = std::vector<std::string>;
    // The same rules as for the variable, with one argument per flag: the last list after
    // --webEngineArgs is extended, a new one goes at the end, and a feature already in it is not
    // added twice.
    const struct {
        const char* caso;
        Argumentos antes;
        Argumentos despues;
    } casos[] = {
        {"banderas del usuario",
         {"moltrex", "--webEngineArgs", "--no-sandbox"},
         {"moltrex", "--webEngineArgs", "--no-sandbox",
          "--disable-features=WebRtcHideLocalIpsWithMdns"}},
        // Before --webEngineArgs it is the application's, not the engine's.
        {"una de la aplicación",
         {"moltrex", "--disable-features=A", "--webEngineArgs", "--x"},
         {"moltrex", "--disable-features=A", "--webEngineArgs", "--x",
          "--disable-features=WebRtcHideLocalIpsWithMdns"}},
        {"ya apaga otras",
         {"moltrex", "--webEngineArgs", "--disable-features=A", "--x"},
         {"moltrex", "--webEngineArgs", "--disable-features=A,WebRtcHideLocalIpsWithMdns", "--x"}},
        {"dos veces",
         {"moltrex", "--webEngineArgs", "--disable-features=A", "--disable-features=B"},
         {"moltrex", "--webEngineArgs", "--disable-features=A",
          "--disable-features=B,WebRtcHideLocalIpsWithMdns"}},
        {"ya la apaga",
         {"moltrex", "--webEngineArgs", "--disable-features=WebRtcHideLocalIpsWithMdns"},
         {"moltrex", "--webEngineArgs", "--disable-features=WebRtcHideLocalIpsWithMdns"}},
    };
    for (const auto& caso : casos) {
        const auto banderas = conFuncionApagada({std::nullopt, caso.antes}, kF);
        // The variable must stay unset: once it exists the engine stops reading the arguments, and
        // the user's flags there would be lost.
        EXPECT_EQ(banderas.entorno, std::nullopt) << caso.caso;
        EXPECT_EQ(banderas.argumentos, caso.despues) << caso.caso;
    }
}

}  // namespace
}  // namespace moltrex
