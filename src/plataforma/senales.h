#pragma once

#include <functional>

namespace moltrex {

// Ends the event loop in order when the system asks the process to stop (a session logging
// out, a service manager), so the profile is written out as on "Salir". One implementation
// per platform.
void terminarOrdenadamenteConSenales(std::function<void()> terminar);

}  // namespace moltrex
