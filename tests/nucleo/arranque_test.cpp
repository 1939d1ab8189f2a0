/*
 * Checks that a remote-debugging value keeps its port but always ends up on 127.0.0.1.
 */
#include "arranque.h"

#include <gtest/gtest.h>

namespace moltrex {
namespace {

TEST(Arranque, LaDepuracionRemotaSoloEscuchaEnBucleLocal) {
    const struct {
        const char* valor;
        std::optional<std::string> esperado;
    } casos[] = {
        {"9222", "127.0.0.1:9222"},
        {"127.0.0.1:9222", "127.0.0.1:9222"},
        {"0.0.0.0:9222", "127.0.0.1:9222"},
        {"192.0.2.1:1", "127.0.0.1:1"},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"123456", std::nullopt},
    };
    // nullopt means no usable port: empty, not a number, missing after the colon, or 123456, above
    // the limit of 65535.
    for (const auto& caso : casos)
        EXPECT_EQ(depuracionEnBucleLocal(caso.valor), caso.esperado) << caso.valor;
}

}  // namespace
}  // namespace moltrex
