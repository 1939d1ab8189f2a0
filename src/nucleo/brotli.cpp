/*
 * Decompresses a Brotli stream in one call, into a buffer allocated at the expected size.
 */
#include "brotli.h"

#include <brotli/decode.h>

namespace moltrex {

Resultado<std::string> descomprimirBrotli(std::span<const std::uint8_t> comprimido,
                                          std::size_t tamano) {
    std::string salida(tamano, '\0');
    // Capacity going in, bytes written coming out: a stream that decodes to fewer bytes succeeds
    // in the decoder and is refused by the size comparison.
    std::size_t escrito = tamano;
    const auto estado = BrotliDecoderDecompress(comprimido.size(), comprimido.data(), &escrito,
                                                reinterpret_cast<std::uint8_t*>(salida.data()));
    if (estado != BROTLI_DECODER_RESULT_SUCCESS || escrito != tamano) {
        return Resultado<std::string>::fallo("documento incrustado dañado");
    }
    return Resultado<std::string>::exito(std::move(salida));
}

}  // namespace moltrex
