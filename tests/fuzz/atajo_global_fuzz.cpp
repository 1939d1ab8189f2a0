// libFuzzer target: the input is a shortcut text as the page sends it to be registered
// system-wide, a physical-key code, and the arguments text of the page's commands
// `registrar_atajos` and `anular_atajos` against a facility in memory, and the same text handed to
// `comprobar_atajo`. Nothing may crash; an accepted shortcut reads back the same once written in
// order, a key's virtual code names the same key again, a registration is all or nothing without
// undoing earlier ones, and the check's route agrees with the reader (the watcher for two or more
// keys, never more keys than it follows).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "ordenes.h"
#include "ordenes_de_atajos.h"
#include "teclas_vigiladas.h"
#include "teclas_virtuales.h"

namespace {

using namespace moltrex;

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

bool esModificador(std::string_view parte) {
    return parte == "Control" || parte == "Alt" || parte == "Shift" || parte == "Super";
}

std::string escribir(const AtajoGlobal& atajo) {
    std::string texto;
    if (atajo.control) texto += "Control+";
    if (atajo.alt) texto += "Alt+";
    if (atajo.shift) texto += "Shift+";
    if (atajo.super) texto += "Super+";
    return texto + atajo.tecla;
}

void comoAtajo(std::string_view texto) {
    const auto atajo = analizarAtajo(texto);
    if (!atajo) {
        exigir(atajo.error().starts_with("El atajo «"));
        return;
    }
    const auto& a = atajo.valor();
    exigir(!a.tecla.empty() && a.tecla.find('+') == std::string::npos && !esModificador(a.tecla));
    const auto partes = static_cast<std::size_t>(a.control) + a.alt + a.shift + a.super + 1;
    exigir(static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '+')) + 1 == partes);
    const auto otra = analizarAtajo(escribir(a));
    exigir(otra.ok());
    const auto& b = otra.valor();
    exigir(a.control == b.control && a.alt == b.alt && a.shift == b.shift && a.super == b.super &&
           a.tecla == b.tecla);
}

void comoCodigo(std::string_view texto, std::int32_t numero) {
    if (const auto virtual_ = teclaVirtualDeCodigo(texto); virtual_ != 0) {
        exigir(codigoDeTeclaVirtual(virtual_) == texto);
    }
    const auto nombre = codigoDeTeclaVirtual(numero);
    if (!nombre.empty() && teclaVirtualDeCodigo(nombre) != 0) {
        exigir(teclaVirtualDeCodigo(nombre) == numero);
    }
}

// The system-wide facility in memory: it refuses what does not read as a shortcut.
class AtajosEnMemoria final : public AtajosGlobales {
public:
    FormaDeAtajos forma() const override { return FormaDeAtajos::x11; }
    std::set<std::string> registrados{"Control+KeyM"};

    Resultado<bool> registrar(const std::string& atajo) override {
        if (!analizarAtajo(atajo)) return Resultado<bool>::fallo("no se puede registrar");
        return Resultado<bool>::exito(registrados.insert(atajo).second);
    }
    Resultado<bool> anular(const std::string& atajo) override {
        return Resultado<bool>::exito(registrados.erase(atajo) > 0);
    }
    bool conoceTecla(const std::string& codigo) const override { return codigo != "AudioVolumeUp"; }
};

// What the shortcut check answers agrees with the reader: a refusal or a route.
void comoComprobacion(std::string_view texto) {
    const AtajosEnMemoria atajos;
    const auto comprobado = comprobarAtajo(atajos, nlohmann::json{{"atajo", std::string(texto)}});
    if (!comprobado) {
        exigir(!comprobado.error().empty());
        return;
    }
    const auto acorde = analizarAcorde(texto);
    exigir(acorde.ok());
    const auto& vigilar = comprobado.valor().at("vigilar");
    exigir(vigilar.is_null() == (acorde.valor().teclas.size() == 1));
    if (!vigilar.is_null()) exigir(vigilar.size() <= kMaximoDeTeclasVigiladas);
}

void comoOrdenes(std::string_view argumentos) {
    AtajosEnMemoria atajos;
    const auto antes = atajos.registrados;
    Ordenes ordenes;
    ordenes.registrar("registrar_atajos",
                      [&atajos](const nlohmann::json& v) { return registrarAtajos(atajos, v); });
    ordenes.registrar("anular_atajos",
                      [&atajos](const nlohmann::json& v) { return anularAtajos(atajos, v); });

    const auto registro = ordenes.invocar("registrar_atajos", argumentos);
    if (!registro) {
        exigir(!registro.error().empty());
        exigir(atajos.registrados == antes);
        return;
    }
    exigir(registro.valor() == "null");
    const auto lista =
        decodificarAtajos(nlohmann::json::parse(argumentos, nullptr, /*allow_exceptions=*/false));
    exigir(lista.ok());
    auto esperados = antes;
    for (const auto& atajo : lista.valor()) {
        exigir(analizarAtajo(atajo).ok());
        esperados.insert(atajo);
    }
    exigir(atajos.registrados == esperados);

    exigir(ordenes.invocar("anular_atajos", argumentos).ok());
    for (const auto& atajo : lista.valor()) exigir(!atajos.registrados.contains(atajo));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
    comoAtajo(texto);
    std::int32_t numero = 0;
    std::memcpy(&numero, datos, std::min(largo, sizeof numero));
    comoCodigo(texto, numero);
    comoOrdenes(texto);
    comoComprobacion(texto);
    return 0;
}
