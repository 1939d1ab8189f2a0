#pragma once

#include <memory>
#include <set>
#include <string>

#include "plataforma/atajos_globales.h"

namespace moltrex {

// The system-wide facility as the page uses it: it remembers which shortcuts the page holds, so
// that they all go when the document that asked for them ends.
class AtajosDeLaPagina : public AtajosGlobales {
public:
    explicit AtajosDeLaPagina(std::unique_ptr<AtajosGlobales> facilidad);

    Resultado<bool> registrar(const std::string& atajo) override;
    Resultado<bool> anular(const std::string& atajo) override;
    bool conoceTecla(const std::string& codigo) const override;

    // Unregisters every shortcut the page holds; one the facility fails to release is forgotten
    // all the same.
    void anularTodos();

private:
    std::unique_ptr<AtajosGlobales> facilidad_;
    std::set<std::string> registrados_;
};

}  // namespace moltrex
