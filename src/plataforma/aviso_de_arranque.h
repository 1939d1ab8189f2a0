#pragma once

#include <string>

namespace moltrex {

// Tells the user why the program could not start, besides the line on standard error: that line
// is enough on Linux, where the terminal or the session's log keeps it; a Windows window program
// has no console, so there the text is shown in a message box on the user's desktop (and nowhere
// else when the process runs without one). One form per platform.
void avisarFalloDeArranque(const std::string& texto);

}  // namespace moltrex
