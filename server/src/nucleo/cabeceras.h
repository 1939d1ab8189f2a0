// Reading a header from the raw head of an HTTP request, for the answers the HTTP library gives
// before it has parsed the head itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moltrex::servicio {

// The value of the first header called `nombre` (any case) in `crudo`, the request as it came:
// the request line, header lines up to the first empty line; lines end in CRLF or LF. Leading
// and trailing spaces and tabs are not part of the value. Nothing when the header is missing or
// its line has not ended yet.
std::optional<std::string> cabeceraEnCrudo(std::string_view crudo, std::string_view nombre);

}  // namespace moltrex::servicio
