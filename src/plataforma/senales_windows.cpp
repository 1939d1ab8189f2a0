#include "senales.h"

namespace moltrex {

// Windows sends a window program no console signals; ending the session reaches the event
// loop through the application's own quit.
void terminarOrdenadamenteConSenales(std::function<void()>) {}

}  // namespace moltrex
