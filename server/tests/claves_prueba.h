// Two group keys and their digests, as `printf %s "$clave" | sha256sum` writes them.
#pragma once

#include <string>

namespace moltrex::servicio::prueba {

inline const std::string kClaveAna = "Zm9vYmFyLWNsYXZlLWRlLXBydWViYS0wMDAwMDAwMDA";
inline const std::string kResumenAna =
    "e3e0f038a8e781052b46fe22e593dcc6c2ee77b527b5e2d89f8fc1f46b0e649c";
inline const std::string kClaveMar = "TWFyLWNsYXZlLWRlLXBydWViYS0xMTExMTExMTExMTE";
inline const std::string kResumenMar =
    "5dc45805d5316deca10f6463324cfb12662dae12080f9660f95f16235522dc08";

}  // namespace moltrex::servicio::prueba
