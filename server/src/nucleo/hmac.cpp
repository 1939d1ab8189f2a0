/*
 * Computes the HMAC-SHA256 of some data with OpenSSL in a single call and returns the raw tag, or
 * throws if OpenSSL reports failure.
 */
#include "nucleo/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace moltrex::servicio {

std::string hmacSha256(std::string_view clave, std::string_view datos) {
    unsigned char etiqueta[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    const auto* hecho =
        HMAC(EVP_sha256(), clave.data(), static_cast<int>(clave.size()),
             reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), etiqueta, &largo);
    if (hecho == nullptr) throw std::runtime_error("HMAC-SHA256 failed");
    // The length is passed explicitly because the tag is binary and may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(etiqueta), largo);
}

}  // namespace moltrex::servicio
