/*
 * Forwards each call to the wrapped facility and keeps a set of the shortcuts it accepted, which
 * anularTodos later walks.
 */
#include "atajos_de_la_pagina.h"

namespace moltrex {

AtajosDeLaPagina::AtajosDeLaPagina(std::unique_ptr<AtajosGlobales> facilidad)
    : facilidad_(std::move(facilidad)) {}

Resultado<bool> AtajosDeLaPagina::registrar(const std::string& atajo) {
    auto resultado = facilidad_->registrar(atajo);
    if (resultado) registrados_.insert(atajo);
    return resultado;
}

Resultado<bool> AtajosDeLaPagina::anular(const std::string& atajo) {
    auto resultado = facilidad_->anular(atajo);
    // A shortcut whose release failed stays in the set, so anularTodos tries it once more.
    if (resultado) registrados_.erase(atajo);
    return resultado;
}

bool AtajosDeLaPagina::conoceTecla(const std::string& codigo) const {
    return facilidad_->conoceTecla(codigo);
}

void AtajosDeLaPagina::anularTodos() {
    for (const auto& atajo : registrados_) (void)facilidad_->anular(atajo);
    registrados_.clear();
}

}  // namespace moltrex
