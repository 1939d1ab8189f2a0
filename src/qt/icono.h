#pragma once

#include <QIcon>

class QPainter;

namespace moltrex {

// The application's icon: a light level-meter mark on a near-black square.
QIcon iconoDeLaAplicacion();

// Draws that mark into the square (0, 0)–(lado, lado) of any paint device; the window's icon and
// the icon files a desktop installation carries all come from here.
void dibujarIcono(QPainter& pintor, qreal lado);

}  // namespace moltrex
