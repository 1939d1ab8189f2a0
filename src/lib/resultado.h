/*
 * Holds either a value or an error message in a single variant, index 0 for the value and 1 for
 * the error. Check ok() before reading, since asking for the side that is not held throws
 * std::bad_variant_access.
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace moltrex {

// A value or an error text, in the manner of std::expected (not in C++20's library).
template <typename T>
class Resultado {
public:
    static Resultado exito(T valor) { return Resultado(std::in_place_index<0>, std::move(valor)); }
    static Resultado fallo(std::string mensaje) {
        return Resultado(std::in_place_index<1>, std::move(mensaje));
    }

    [[nodiscard]] bool ok() const { return estado_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& valor() const& { return std::get<0>(estado_); }
    // On a temporary, lets the caller move the value out instead of copying it.
    T&& valor() && { return std::get<0>(std::move(estado_)); }
    const std::string& error() const { return std::get<1>(estado_); }

private:
    // Built by index rather than by type, so that a Resultado<std::string> can still tell its
    // value from its error.
    template <std::size_t I, typename U>
    Resultado(std::in_place_index_t<I> indice, U&& contenido)
        : estado_(indice, std::forward<U>(contenido)) {}

    std::variant<T, std::string> estado_;
};

}  // namespace moltrex
