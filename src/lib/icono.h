#pragma once

#include <QIcon>

namespace moltrex {

// The application's icon: a light level-meter mark on a near-black square.
QIcon iconoDeLaAplicacion();

}  // namespace moltrex
