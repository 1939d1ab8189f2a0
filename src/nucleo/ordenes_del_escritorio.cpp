/*
 * Translates desktop commands between program arguments, lines on the channel and enum values,
 * with one name table serving both directions, so each line written here is one the reader
 * accepts. The reader keeps an unfinished line between calls, so a command may arrive split over
 * several chunks. Its first refusal is permanent.
 */
#include "ordenes_del_escritorio.h"

#include <array>
#include <utility>

namespace moltrex {

namespace {

constexpr std::array<std::pair<OrdenDelEscritorio, std::string_view>, 3> kNombres{{
    {OrdenDelEscritorio::silenciar, "silenciar"},
    {OrdenDelEscritorio::hablar, "hablar"},
    {OrdenDelEscritorio::callar, "callar"},
}};

std::optional<OrdenDelEscritorio> ordenDeNombre(std::string_view nombre) {
    for (const auto& [orden, suyo] : kNombres) {
        if (suyo == nombre) return orden;
    }
    return std::nullopt;
}

}  // namespace

std::optional<OrdenDelEscritorio> ordenDeArgumento(std::string_view argumento) {
    if (argumento.substr(0, 2) != "--") return std::nullopt;
    return ordenDeNombre(argumento.substr(2));
}

std::string lineaDeOrden(OrdenDelEscritorio orden) {
    for (const auto& [suya, nombre] : kNombres) {
        if (suya == orden) return std::string(nombre) + '\n';
    }
    return {};
}

Resultado<std::vector<OrdenDelEscritorio>> LectorDeOrdenes::leer(std::string_view trozo) {
    using R = Resultado<std::vector<OrdenDelEscritorio>>;
    if (rechazado_) return R::fallo("la conexión ya se rechazó");
    std::vector<OrdenDelEscritorio> ordenes;
    for (const char c : trozo) {
        if (c != '\n') {
            pendiente_.push_back(c);
            // The newline is not counted: 16 bytes may wait for one, and the 17th refuses the
            // connection, which bounds what a peer that never ends its line can make this hold.
            if (pendiente_.size() > kLargoMaximo) {
                rechazado_ = true;
                return R::fallo("una línea de más de " + std::to_string(kLargoMaximo) + " bytes");
            }
            continue;
        }
        const auto orden = ordenDeNombre(pendiente_);
        if (!orden) {
            // Commands completed earlier in the same chunk are lost with the refusal:
            // "hablar\nx\n" yields only the failure.
            rechazado_ = true;
            return R::fallo("una orden desconocida");
        }
        ordenes.push_back(*orden);
        pendiente_.clear();
    }
    return R::exito(std::move(ordenes));
}

}  // namespace moltrex
