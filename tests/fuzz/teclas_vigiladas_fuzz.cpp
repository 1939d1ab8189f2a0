// libFuzzer target: the input is the arguments text of the page's command `vigilar_teclas`, as
// the bridge hands it to the host. Whatever it is, nothing may crash; a refused call leaves the
// watched keys as they were, an accepted one keeps at most four codes from 1 to 254, in the
// order the page gave them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "ordenes.h"
#include "teclas_vigiladas.h"

namespace {

using namespace moltrex;

void exigir(bool condicion) {
    if (!condicion) std::abort();
}

const std::vector<std::int32_t> kAnteriores = {81, 87};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    const std::string_view argumentos(reinterpret_cast<const char*>(datos), largo);
    TeclasVigiladas estado;
    estado.reemplazar(kAnteriores);
    Ordenes ordenes;
    ordenes.registrar("vigilar_teclas", [&estado](const nlohmann::json& valor) {
        return vigilarTeclas(estado, valor);
    });

    const auto resultado = ordenes.invocar("vigilar_teclas", argumentos);
    const auto guardadas = estado.copiar();
    if (!resultado) {
        exigir(!resultado.error().empty());
        exigir(guardadas == kAnteriores);
        return 0;
    }
    exigir(resultado.valor() == "null");
    exigir(guardadas.size() <= kMaximoDeTeclasVigiladas);
    for (const auto codigo : guardadas) exigir(codigo >= 1 && codigo <= 254);

    // The same codes, read again from the text: the kept ones are the first valid ones.
    const auto valor = nlohmann::json::parse(argumentos, nullptr, false);
    exigir(!valor.is_discarded() && valor.is_object() && valor.at("teclas").is_array());
    std::vector<std::int32_t> esperadas;
    for (const auto& tecla : valor.at("teclas")) {
        exigir(tecla.is_number_integer());
        const auto codigo = tecla.get<std::int64_t>();
        if (codigo >= 1 && codigo <= 254 && esperadas.size() < kMaximoDeTeclasVigiladas) {
            esperadas.push_back(static_cast<std::int32_t>(codigo));
        }
    }
    exigir(guardadas == esperadas);
    return 0;
}
