/*
 * Reduces a debugging address to its port and rebuilds it on loopback.
 */
#include "arranque.h"

#include <algorithm>
#include <cctype>

namespace moltrex {

std::optional<std::string> depuracionEnBucleLocal(std::string_view valor) {
    const auto dosPuntos = valor.rfind(':');
    // "localhost:9222" gives "9222"; cutting at the last colon also copes with those inside an
    // IPv6 host.
    const std::string_view puerto =
        dosPuntos == std::string_view::npos ? valor : valor.substr(dosPuntos + 1);
    if (puerto.empty() || puerto.size() > 5 ||
        !std::all_of(puerto.begin(), puerto.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return std::nullopt;
    }
    return "127.0.0.1:" + std::string(puerto);
}

}  // namespace moltrex
