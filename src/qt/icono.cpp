/*
 * Draws the icon in units of 1/32 of its side, so one set of proportions serves any size, and
 * rasterizes it at six sizes into one QIcon.
 */
#include "icono.h"

#include <QPainter>
#include <QPixmap>

namespace moltrex {

void dibujarIcono(QPainter& pintor, qreal lado) {
    pintor.setRenderHint(QPainter::Antialiasing);
    const qreal unidad = lado / 32.0;
    pintor.setPen(Qt::NoPen);
    pintor.setBrush(QColor(0x12, 0x12, 0x14));
    pintor.drawRoundedRect(QRectF(0, 0, lado, lado), 6 * unidad, 6 * unidad);
    // Four rising bars, like a level meter.
    pintor.setBrush(QColor(0xEE, 0xEC, 0xE6));
    constexpr qreal alturas[] = {8, 13, 18, 23};
    for (int i = 0; i < 4; ++i) {
        // The bars span x = 6 to 6 + 3 * 5.5 + 3.5 = 26 and stand on y = 27; the first, 8 high,
        // starts at y = 19.
        const qreal x = (6 + i * 5.5) * unidad;
        const qreal alto = alturas[i] * unidad;
        pintor.drawRoundedRect(QRectF(x, (27 * unidad) - alto, 3.5 * unidad, alto), unidad, unidad);
    }
}

namespace {

QPixmap dibujar(int lado) {
    QPixmap imagen(lado, lado);
    // A new pixmap's pixels are undefined, and the rounded corners leave some unpainted.
    imagen.fill(Qt::transparent);
    QPainter pintor(&imagen);
    dibujarIcono(pintor, lado);
    return imagen;
}

}  // namespace

QIcon iconoDeLaAplicacion() {
    QIcon icono;
    for (int lado : {16, 24, 32, 48, 64, 256}) icono.addPixmap(dibujar(lado));
    return icono;
}

}  // namespace moltrex
