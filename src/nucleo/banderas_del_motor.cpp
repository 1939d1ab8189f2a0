/*
 * Adds one feature to the --disable-features list that the engine will read. conFuncionApagada
 * picks the place, the environment text or the argument list, looks there for the last such word
 * and extends it unless the feature is in it already; with no such word it adds a new one.
 * finDeLasApagadas does the search in the raw text of the variable, and laNombra compares the list
 * entries in both cases.
 */
#include "banderas_del_motor.h"

#include <algorithm>
#include <cstddef>

namespace moltrex {
namespace {

constexpr std::string_view kApagadas = "--disable-features=";
constexpr std::string_view kArgumentosDelMotor = "--webEngineArgs";

bool esDeApagadas(std::string_view palabra) { return palabra.starts_with(kApagadas); }

// Whether the list of a --disable-features word (quotes aside) names `funcion` already.
bool laNombra(std::string_view palabra, std::string_view funcion) {
    // Entries are compared whole once the quotes are gone, so a list "FooBar,Baz" does not name
    // "Foo".
    std::string lista;
    for (const char c : palabra.substr(kApagadas.size())) {
        if (c != '"') lista += c;
    }
    std::string_view resto = lista;
    while (!resto.empty()) {
        const auto coma = resto.find(',');
        if (resto.substr(0, coma) == funcion) return true;
        if (coma == std::string_view::npos) break;
        resto.remove_prefix(coma + 1);
    }
    return false;
}

// Where the last --disable-features word of the variable ends, as the engine splits it.
std::optional<std::size_t> finDeLasApagadas(std::string_view entorno, std::string_view funcion,
                                            bool& nombrada) {
    std::optional<std::size_t> fin;
    std::size_t i = 0;
    while (i < entorno.size()) {
        while (i < entorno.size() && entorno[i] == ' ') ++i;
        if (i == entorno.size()) break;
        const std::size_t inicio = i;
        bool entreComillas = false;
        // A space inside quotes does not end the word; an unclosed quote carries it to the end of
        // the text.
        while (i < entorno.size() && (entreComillas || entorno[i] != ' ')) {
            if (entorno[i] == '"') entreComillas = !entreComillas;
            ++i;
        }
        std::string palabra;
        for (const char c : entorno.substr(inicio, i - inicio)) {
            if (c != '"') palabra += c;
        }
        if (esDeApagadas(palabra)) {
            // Each later match overwrites both results, so a feature named only in an earlier list
            // counts as not named. `i` indexes the raw text, quotes included, which keeps it valid
            // as an insertion point.
            fin = i;
            nombrada = laNombra(palabra, funcion);
        }
    }
    return fin;
}

}  // namespace

BanderasDelMotor conFuncionApagada(BanderasDelMotor banderas, std::string_view funcion) {
    const std::string propia = std::string(kApagadas) + std::string(funcion);
    // A variable that is set but empty takes this branch too, and ends up holding just the new
    // switch.
    if (banderas.entorno) {
        std::string& entorno = *banderas.entorno;
        bool nombrada = false;
        if (const auto fin = finDeLasApagadas(entorno, funcion, nombrada)) {
            // Inserting after a closing quote still extends the same word: --disable-features="A"
            // becomes --disable-features="A",B.
            if (!nombrada) entorno.insert(*fin, "," + std::string(funcion));
        } else {
            if (!entorno.empty() && entorno.back() != ' ') entorno += ' ';
            entorno += propia;
        }
        return banderas;
    }
    auto& argumentos = banderas.argumentos;
    const auto separador = std::find(argumentos.begin(), argumentos.end(), kArgumentosDelMotor);
    if (separador == argumentos.end()) {
        // The engine reads none of the arguments: the variable, set now, is all it reads.
        banderas.entorno = propia;
        return banderas;
    }
    // Searches backwards from the last argument and stops just after --webEngineArgs, so a switch
    // placed before the separator is not taken for one the engine reads.
    const auto ultima = std::find_if(argumentos.rbegin(), std::make_reverse_iterator(separador + 1),
                                     [](const std::string& a) { return esDeApagadas(a); });
    if (ultima == std::make_reverse_iterator(separador + 1)) {
        argumentos.push_back(propia);
    } else if (!laNombra(*ultima, funcion)) {
        *ultima += "," + std::string(funcion);
    }
    return banderas;
}

}  // namespace moltrex
