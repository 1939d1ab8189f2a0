// Base64 with the URL and file-name alphabet and without padding (RFC 4648 §5), as JWTs use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moltrex::servicio {

std::string codificarBase64Url(std::string_view bytes);

// Refuses padding, characters outside the alphabet and lengths that no encoding produces.
std::optional<std::string> decodificarBase64Url(std::string_view texto);

}  // namespace moltrex::servicio
