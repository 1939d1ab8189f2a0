// How the window's scene is drawn: on the GPU through OpenGL, or by the toolkit's own raster
// renderer. Where the only OpenGL at hand is a software rasterizer (Mesa's llvmpipe on a machine
// without a GPU, a virtual or remote display), the raster renderer draws the same picture for a
// fraction of the processor: the web engine then hands over its finished frames instead of
// having them composited a second time through an emulated GPU.
#pragma once

#include <string_view>

namespace moltrex {

// True when `renderizador` (OpenGL's GL_RENDERER string) names a rasterizer that runs on the
// processor.
bool esRasterizadorPorSoftware(std::string_view renderizador);

}  // namespace moltrex
