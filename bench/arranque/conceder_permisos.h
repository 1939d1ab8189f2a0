// Grants whatever the page asks for; one form per Qt release, chosen by CMake.
#pragma once

class QWebEnginePage;

void concederPermisos(QWebEnginePage* pagina);
