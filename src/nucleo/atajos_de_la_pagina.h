#pragma once

#include <memory>
#include <set>
#include <string>

#include "atajos_globales.h"

namespace moltrex {

// The system-wide facility as the page uses it: it remembers which shortcuts the page holds, so
// that they all go when the document that asked for them ends.
class AtajosDeLaPagina : public AtajosGlobales {
public:
    explicit AtajosDeLaPagina(std::unique_ptr<AtajosGlobales> facilidad);

    Resultado<bool> registrar(const std::string& atajo) override;
    Resultado<bool> anular(const std::string& atajo) override;
    bool conoceTecla(const std::string& codigo) const override;
    FormaDeAtajos forma() const override;
    bool leeTeclas() const override;
    Resultado<bool> hablarCon(const std::string& atajo,
                              const std::vector<std::int32_t>& teclas) override;
    nlohmann::json estado() const override;
    Resultado<bool> configurar() override;

    // Unregisters every shortcut the page holds and stops hearing its push-to-talk key; one the
    // facility fails to release is forgotten all the same.
    void anularTodos();

private:
    std::unique_ptr<AtajosGlobales> facilidad_;
    std::set<std::string> registrados_;
};

}  // namespace moltrex
