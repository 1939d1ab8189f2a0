// A value or the reason it could not be had: the HTTP status to answer with and one Spanish
// sentence for the user. A small stand-in for std::expected, which C++20 lacks.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace moltrex::servicio {

struct Fallo {
    int estado = 500;
    std::string mensaje;

    bool operator==(const Fallo&) const = default;
};

template <typename T>
class [[nodiscard]] Resultado {
public:
    Resultado(T valor) : datos_(std::in_place_index<0>, std::move(valor)) {}
    Resultado(Fallo fallo) : datos_(std::in_place_index<1>, std::move(fallo)) {}

    bool ok() const { return datos_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& valor() & { return std::get<0>(datos_); }
    const T& valor() const& { return std::get<0>(datos_); }
    T&& valor() && { return std::get<0>(std::move(datos_)); }
    const Fallo& fallo() const { return std::get<1>(datos_); }

private:
    std::variant<T, Fallo> datos_;
};

}  // namespace moltrex::servicio
