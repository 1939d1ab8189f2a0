// Writes the application's icon as a desktop installation wants it, from the same drawing the
// window uses: PNG files in the hicolor theme's sizes and one scalable SVG.
//
//   iconos <carpeta> <nombre>
//
// gives <carpeta>/hicolor/<n>x<n>/apps/<nombre>.png and
// <carpeta>/hicolor/scalable/apps/<nombre>.svg.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>
#include <cstdio>

#include "icono.h"

namespace {

bool escribirPng(const QString& carpeta, const QString& nombre, int lado) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(carpeta).arg(lado);
    if (!QDir().mkpath(dir)) return false;
    QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
    imagen.fill(Qt::transparent);
    {
        QPainter pintor(&imagen);
        moltrex::dibujarIcono(pintor, lado);
    }
    return imagen.save(QStringLiteral("%1/%2.png").arg(dir, nombre), "PNG");
}

bool escribirSvg(const QString& carpeta, const QString& nombre) {
    const QString dir = carpeta + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(dir)) return false;
    // The drawing's own unit square is 32 × 32; the scalable file keeps that view box.
    constexpr int kLado = 32;
    QSvgGenerator svg;
    svg.setFileName(QStringLiteral("%1/%2.svg").arg(dir, nombre));
    svg.setSize(QSize(kLado, kLado));
    svg.setViewBox(QRect(0, 0, kLado, kLado));
    svg.setTitle(QStringLiteral("moltrex"));
    svg.setDescription(QStringLiteral("Icono de moltrex"));
    QPainter pintor;
    if (!pintor.begin(&svg)) return false;
    moltrex::dibujarIcono(pintor, kLado);
    return pintor.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: iconos <carpeta> <nombre>\n");
        return 2;
    }
    const QString carpeta = QString::fromLocal8Bit(argv[1]);
    const QString nombre = QString::fromLocal8Bit(argv[2]);
    for (int lado : {16, 24, 32, 48, 64, 128, 256, 512}) {
        if (!escribirPng(carpeta, nombre, lado)) {
            std::fprintf(stderr, "iconos: no se pudo escribir el icono de %d px\n", lado);
            return 1;
        }
    }
    if (!escribirSvg(carpeta, nombre)) {
        std::fprintf(stderr, "iconos: no se pudo escribir el icono escalable\n");
        return 1;
    }
    return 0;
}
