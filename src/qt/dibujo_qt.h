// The window's renderer, chosen once after the application object exists and before the first
// window: the toolkit's raster renderer where OpenGL is a software rasterizer, the toolkit's
// default otherwise (see dibujo_de_la_ventana.h). QT_QUICK_BACKEND or QSG_RHI_BACKEND in the
// environment keep their say.
#pragma once

namespace moltrex {

void elegirDibujoDeLaVentana();

}  // namespace moltrex
