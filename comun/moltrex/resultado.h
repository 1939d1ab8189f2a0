// A value or the reason it could not be had, in the manner of std::expected (which C++20's
// library lacks). The desktop app's reasons are Spanish sentences; the token service's carry the
// HTTP status to answer with as well.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace moltrex {

template <typename T, typename E = std::string>
class [[nodiscard]] Resultado {
public:
    Resultado(T valor) : estado_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(E error) requires(!std::is_same_v<T, E>)
        : estado_(std::in_place_index<1>, std::move(error)) {}

    static Resultado exito(T valor) { return Resultado(std::in_place_index<0>, std::move(valor)); }
    static Resultado fallo(E error) { return Resultado(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return estado_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valor() & { return std::get<0>(estado_); }
    const T& valor() const& { return std::get<0>(estado_); }
    T&& valor() && { return std::get<0>(std::move(estado_)); }
    const E& error() const { return std::get<1>(estado_); }

private:
    template <std::size_t I, typename U>
    Resultado(std::in_place_index_t<I> indice, U&& contenido)
        : estado_(indice, std::forward<U>(contenido)) {}

    std::variant<T, E> estado_;
};

}  // namespace moltrex
