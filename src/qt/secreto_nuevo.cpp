/*
 * Fills 32 bytes one by one, bounded(256) giving 0 to 255, for 64 hex digits.
 */
#include "secreto_nuevo.h"

#include <QRandomGenerator>

namespace moltrex {

QByteArray secretoNuevo() {
    QByteArray bytes(32, Qt::Uninitialized);
    auto* generador = QRandomGenerator::system();
    for (auto& byte : bytes) byte = static_cast<char>(generador->bounded(256));
    return bytes.toHex();
}

}  // namespace moltrex
