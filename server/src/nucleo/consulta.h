// The query string of a request, decoded the way the web platform encodes form parameters
// (application/x-www-form-urlencoded).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moltrex::servicio {

using Parametros = std::vector<std::pair<std::string, std::string>>;

// "+" becomes a space and "%XX" a byte; a "%" not followed by two hex digits stays as it is.
std::string decodificarComponente(std::string_view texto);

// Pairs in their order; a piece without "=" has an empty value; empty pieces are skipped.
Parametros analizarConsulta(std::string_view consulta);

// The first value given for a name, as the web platform's URLSearchParams.get does.
std::optional<std::string> primerValor(const Parametros& parametros, std::string_view nombre);

}  // namespace moltrex::servicio
