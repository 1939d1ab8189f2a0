// HMAC-SHA256 (RFC 2104) through OpenSSL.
#pragma once

#include <string>
#include <string_view>

namespace moltrex::servicio {

// The 32 raw bytes of the tag.
std::string hmacSha256(std::string_view clave, std::string_view datos);

}  // namespace moltrex::servicio
