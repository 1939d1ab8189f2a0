#pragma once

#include <QByteArray>

namespace moltrex {

// 32 bytes from the system's generator, in hex: the secret path of a loopback socket of the
// host's that only the current document may use.
QByteArray secretoNuevo();

}  // namespace moltrex
