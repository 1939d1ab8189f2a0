/*
 * Wraps another AtajosGlobales and forwards the interface's calls to it, keeping a set of the
 * shortcuts registered through this object. registrar and anular touch the set only after the
 * wrapped facility reports success, and anularTodos walks it to release them together.
 */
#include "atajos_de_la_pagina.h"

namespace moltrex {

AtajosDeLaPagina::AtajosDeLaPagina(std::unique_ptr<AtajosGlobales> facilidad)
    : facilidad_(std::move(facilidad)) {}

Resultado<bool> AtajosDeLaPagina::registrar(const std::string& atajo) {
    auto resultado = facilidad_->registrar(atajo);
    // Success with the value false, a shortcut registered already, enters the set too; a repeated
    // insert changes nothing.
    if (resultado) registrados_.insert(atajo);
    return resultado;
}

Resultado<bool> AtajosDeLaPagina::anular(const std::string& atajo) {
    auto resultado = facilidad_->anular(atajo);
    if (resultado) registrados_.erase(atajo);
    return resultado;
}

bool AtajosDeLaPagina::conoceTecla(const std::string& codigo) const {
    return facilidad_->conoceTecla(codigo);
}

FormaDeAtajos AtajosDeLaPagina::forma() const { return facilidad_->forma(); }

bool AtajosDeLaPagina::leeTeclas() const { return facilidad_->leeTeclas(); }

Resultado<bool> AtajosDeLaPagina::hablarCon(const std::string& atajo,
                                            const std::vector<std::int32_t>& teclas) {
    return facilidad_->hablarCon(atajo, teclas);
}

nlohmann::json AtajosDeLaPagina::estado() const { return facilidad_->estado(); }

Resultado<bool> AtajosDeLaPagina::configurar() { return facilidad_->configurar(); }

void AtajosDeLaPagina::anularTodos() {
    // Calls the facility directly: this class's own anular would erase from the set while the loop
    // is walking it.
    for (const auto& atajo : registrados_) (void)facilidad_->anular(atajo);
    registrados_.clear();
    (void)facilidad_->hablarCon({}, {});
}

}  // namespace moltrex
