#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moltrex {

// How a desktop share's pixels sit in memory: four bytes each, in the order the name gives.
enum class FormatoDePixeles : std::uint32_t { bgrx = 0, bgra = 1, rgbx = 2, rgba = 3 };

// One frame as the desktop hands it: `alto` rows of `paso` bytes, each starting with `ancho`
// pixels.
struct VistaDeImagen {
    std::uint32_t ancho = 0;
    std::uint32_t alto = 0;
    std::uint32_t paso = 0;
    FormatoDePixeles formato = FormatoDePixeles::bgrx;
    const std::uint8_t* datos = nullptr;
    std::size_t tamano = 0;
};

// The part of `imagen` at (x, y) of `ancho` x `alto` pixels, as a view of the same bytes; the
// whole frame when the region is empty or does not lie inside it.
VistaDeImagen recortar(const VistaDeImagen& imagen, std::uint32_t x, std::uint32_t y,
                       std::uint32_t ancho, std::uint32_t alto);

// The largest frame the page is handed; a larger screen is taken every second (third...) pixel.
inline constexpr std::uint32_t kAnchoMaximo = 1920;
inline constexpr std::uint32_t kAltoMaximo = 1080;
inline constexpr std::size_t kCabeceraDeImagen = 16;

// The frame as the page reads it: a 16-byte header (width, height, format and a zero, each a
// little-endian 32-bit number) and then the rows with no padding. A larger frame is reduced by a
// whole factor to fit kAnchoMaximo x kAltoMaximo. A view whose rows do not fit its bytes, or with
// no pixels, gives nothing.
std::vector<std::uint8_t> empaquetarImagen(const VistaDeImagen& imagen);

}  // namespace moltrex
