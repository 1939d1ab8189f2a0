/*
 * Cuts a region out of a desktop frame and packs frames into one contiguous buffer of header and
 * pixels. recortar copies nothing and only adjusts the view, so the frame's memory must stay alive
 * until empaquetarImagen has copied the pixels out. The packing step checks the sizes before it
 * reads, then copies whole rows or, when the frame is too large, samples them.
 */
#include "imagen_de_pantalla.h"

#include <algorithm>
#include <cstring>

namespace moltrex {

namespace {

// Shifting writes the low byte first whatever the machine's own order: 1920 becomes 80 07 00 00.
void escribir32(std::uint8_t* destino, std::uint32_t valor) {
    for (int i = 0; i < 4; ++i) destino[i] = static_cast<std::uint8_t>(valor >> (8 * i));
}

std::uint32_t divisionHaciaArriba(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

}  // namespace

VistaDeImagen recortar(const VistaDeImagen& imagen, std::uint32_t x, std::uint32_t y,
                       std::uint32_t ancho, std::uint32_t alto) {
    // The sums are done in 64 bits, since x + ancho could wrap in 32 and make a region outside the
    // frame look inside.
    const bool dentro = ancho > 0 && alto > 0 && std::uint64_t{x} + ancho <= imagen.ancho &&
                        std::uint64_t{y} + alto <= imagen.alto;
    const std::size_t desde = std::size_t{y} * imagen.paso + std::size_t{x} * 4;
    if (!dentro || desde >= imagen.tamano) return imagen;
    VistaDeImagen parte = imagen;
    parte.ancho = ancho;
    parte.alto = alto;
    parte.datos = imagen.datos + desde;
    // The row stride stays that of the full frame, so the byte count is what remains from the new
    // start, not ancho x alto x 4.
    parte.tamano = imagen.tamano - desde;
    return parte;
}

std::vector<std::uint8_t> empaquetarImagen(const VistaDeImagen& imagen) {
    if (imagen.ancho == 0 || imagen.alto == 0 || imagen.datos == nullptr) return {};
    const std::size_t fila = std::size_t{imagen.ancho} * 4;
    if (imagen.paso < fila) return {};
    // The last row needs only its pixels, not the padding after them.
    if (imagen.tamano < std::size_t{imagen.paso} * (imagen.alto - 1) + fila) return {};

    // The larger of the two ratios, rounded up, applies to both sides and keeps the proportions:
    // 2560x1440 gives 2 and 2, so the result is 1280x720. Rounding down would give 1 and exceed
    // the limit.
    const std::uint32_t factor =
        std::max({std::uint32_t{1}, divisionHaciaArriba(imagen.ancho, kAnchoMaximo),
                  divisionHaciaArriba(imagen.alto, kAltoMaximo)});
    const std::uint32_t ancho = imagen.ancho / factor;
    const std::uint32_t alto = imagen.alto / factor;
    const std::size_t filaDeSalida = std::size_t{ancho} * 4;

    std::vector<std::uint8_t> salida(kCabeceraDeImagen + filaDeSalida * alto);
    escribir32(salida.data(), ancho);
    escribir32(salida.data() + 4, alto);
    escribir32(salida.data() + 8, static_cast<std::uint32_t>(imagen.formato));
    escribir32(salida.data() + 12, 0);
    std::uint8_t* destino = salida.data() + kCabeceraDeImagen;
    for (std::uint32_t y = 0; y < alto; ++y, destino += filaDeSalida) {
        const std::uint8_t* origen = imagen.datos + std::size_t{y} * factor * imagen.paso;
        if (factor == 1) {
            std::memcpy(destino, origen, filaDeSalida);
            continue;
        }
        for (std::uint32_t x = 0; x < ancho; ++x) {
            // Takes the top-left pixel of each factor x factor block without averaging; with
            // factor 2, output pixel 3 comes from source pixel 6.
            std::memcpy(destino + std::size_t{x} * 4, origen + std::size_t{x} * factor * 4, 4);
        }
    }
    return salida;
}

}  // namespace moltrex
