// Writes the application's icon as a Windows icon file, from the same drawing the window uses:
// one PNG image for each size Windows asks for, 16 to 256 pixels.
//
//   icono_ico <archivo.ico>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdio>
#include <vector>

#include "icono.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: icono_ico <archivo.ico>\n");
        return 2;
    }
    constexpr std::array<int, 6> kLados{16, 24, 32, 48, 64, 256};
    std::vector<QByteArray> imagenes;
    for (const int lado : kLados) {
        QImage imagen(lado, lado, QImage::Format_ARGB32_Premultiplied);
        imagen.fill(Qt::transparent);
        {
            QPainter pintor(&imagen);
            moltrex::dibujarIcono(pintor, lado);
        }
        QByteArray png;
        QBuffer salida(&png);
        salida.open(QIODevice::WriteOnly);
        if (!imagen.save(&salida, "PNG")) {
            std::fprintf(stderr, "icono_ico: no se pudo dibujar el icono de %d px\n", lado);
            return 1;
        }
        imagenes.push_back(png);
    }

    QFile archivo(QString::fromLocal8Bit(argv[1]));
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "icono_ico: no se pudo escribir %s\n", argv[1]);
        return 1;
    }
    QDataStream datos(&archivo);
    datos.setByteOrder(QDataStream::LittleEndian);
    // The directory: reserved, type 1 (icon), count; then one 16-byte entry per image.
    datos << quint16(0) << quint16(1) << quint16(kLados.size());
    quint32 posicion = 6 + 16 * static_cast<quint32>(kLados.size());
    for (std::size_t i = 0; i < kLados.size(); ++i) {
        // 256 is written as 0: the field is one byte.
        const auto lado = static_cast<quint8>(kLados[i] == 256 ? 0 : kLados[i]);
        const auto tamano = static_cast<quint32>(imagenes[i].size());
        datos << lado << lado << quint8(0) << quint8(0) << quint16(1) << quint16(32) << tamano
              << posicion;
        posicion += tamano;
    }
    for (const auto& png : imagenes)
        datos.writeRawData(png.constData(), static_cast<int>(png.size()));
    return datos.status() == QDataStream::Ok && archivo.flush() ? 0 : 1;
}
