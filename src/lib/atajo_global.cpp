#include "atajo_global.h"

#include "plataforma/atajos_globales.h"

namespace moltrex {

namespace {

Resultado<AtajoGlobal> invalido(std::string_view texto, const std::string& motivo) {
    return Resultado<AtajoGlobal>::fallo("El atajo «" + std::string(texto) +
                                         "» no se puede registrar: " + motivo);
}

}  // namespace

Resultado<AtajoGlobal> analizarAtajo(std::string_view texto) {
    AtajoGlobal atajo;
    std::vector<std::string_view> partes;
    for (std::size_t inicio = 0;;) {
        const auto fin = texto.find('+', inicio);
        partes.push_back(texto.substr(inicio, fin - inicio));
        if (fin == std::string_view::npos) break;
        inicio = fin + 1;
    }
    for (const auto parte : partes) {
        bool* modificador = parte == "Control" ? &atajo.control
                            : parte == "Alt"   ? &atajo.alt
                            : parte == "Shift" ? &atajo.shift
                            : parte == "Super" ? &atajo.super
                                               : nullptr;
        if (modificador != nullptr) {
            if (*modificador) return invalido(texto, "repite un modificador.");
            *modificador = true;
        } else if (parte.empty()) {
            return invalido(texto, "tiene una tecla vacía.");
        } else if (!atajo.tecla.empty()) {
            return invalido(texto, "admite una sola tecla además de los modificadores.");
        } else {
            atajo.tecla = std::string(parte);
        }
    }
    if (atajo.tecla.empty()) return invalido(texto, "le falta la tecla.");
    return Resultado<AtajoGlobal>::exito(std::move(atajo));
}

int teclaVirtualDeCodigo(std::string_view codigo) {
    if (codigo.size() == 4 && codigo.substr(0, 3) == "Key" && codigo[3] >= 'A' &&
        codigo[3] <= 'Z') {
        return codigo[3];
    }
    if (codigo.size() == 6 && codigo.substr(0, 5) == "Digit" && codigo[5] >= '0' &&
        codigo[5] <= '9') {
        return codigo[5];
    }
    if (codigo.size() >= 2 && codigo.size() <= 3 && codigo[0] == 'F' && codigo[1] != '0') {
        int numero = 0;
        for (const char c : codigo.substr(1)) {
            if (c < '0' || c > '9') return 0;
            numero = numero * 10 + (c - '0');
        }
        if (numero >= 1 && numero <= 24) return 111 + numero;
    }
    return 0;
}

std::string codigoDeTeclaVirtual(int teclaVirtual) {
    if (teclaVirtual >= 'A' && teclaVirtual <= 'Z') {
        return std::string("Key") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= '0' && teclaVirtual <= '9') {
        return std::string("Digit") + static_cast<char>(teclaVirtual);
    }
    if (teclaVirtual >= 112 && teclaVirtual <= 135) return "F" + std::to_string(teclaVirtual - 111);
    switch (teclaVirtual) {
        case 16:
            return "Shift";
        case 17:
            return "Control";
        case 18:
            return "Alt";
        case 91:
            return "MetaLeft";
        default:
            return {};
    }
}

Resultado<std::vector<std::string>> decodificarAtajos(const nlohmann::json& argumentos) {
    using R = Resultado<std::vector<std::string>>;
    const auto lista = argumentos.find("atajos");
    if (lista == argumentos.end() || !lista->is_array()) {
        return R::fallo("El argumento atajos tiene que ser una lista de textos.");
    }
    std::vector<std::string> atajos;
    for (const auto& atajo : *lista) {
        if (!atajo.is_string()) {
            return R::fallo("El argumento atajos tiene que ser una lista de textos.");
        }
        atajos.push_back(atajo.get<std::string>());
    }
    return R::exito(std::move(atajos));
}

Resultado<nlohmann::json> registrarAtajos(AtajosGlobales& atajos,
                                          const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    std::vector<std::string> hechos;
    for (const auto& atajo : lista.valor()) {
        const auto registro = atajos.registrar(atajo);
        if (!registro) {
            for (const auto& hecho : hechos) (void)atajos.anular(hecho);
            return R::fallo(registro.error());
        }
        if (registro.valor()) hechos.push_back(atajo);
    }
    return R::exito(nullptr);
}

Resultado<nlohmann::json> anularAtajos(AtajosGlobales& atajos, const nlohmann::json& argumentos) {
    using R = Resultado<nlohmann::json>;
    const auto lista = decodificarAtajos(argumentos);
    if (!lista) return R::fallo(lista.error());
    for (const auto& atajo : lista.valor()) (void)atajos.anular(atajo);
    return R::exito(nullptr);
}

}  // namespace moltrex
