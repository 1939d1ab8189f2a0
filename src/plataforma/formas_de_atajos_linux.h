#pragma once

#include <memory>

#include "atajos_globales.h"

namespace moltrex {

// The forms of the shortcut facility a Linux session may offer; atajos_globales_linux.cpp
// chooses among them at start.
std::unique_ptr<AtajosGlobales> crearAtajosX11(AtajosGlobales::Avisos avisos);

// Whether the session's portal offers global shortcuts. It first registers the app with the
// portal's host registry, which must come before any other portal call of the connection.
bool hayPortalDeAtajos();
std::unique_ptr<AtajosGlobales> crearAtajosDelPortal(AtajosGlobales::Avisos avisos);

// Nothing when the local channel cannot be opened (another instance holds it, no runtime
// folder of the user's own).
std::unique_ptr<AtajosGlobales> crearAtajosPorOrden(AtajosGlobales::Avisos avisos);

}  // namespace moltrex
