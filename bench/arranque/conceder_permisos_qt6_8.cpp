// Qt 6.8 and later: one QWebEnginePermission per request.
#include <QWebEnginePage>
#include <QWebEnginePermission>

#include "conceder_permisos.h"

void concederPermisos(QWebEnginePage* pagina) {
    QObject::connect(pagina, &QWebEnginePage::permissionRequested, pagina,
                     [](QWebEnginePermission permiso) { permiso.grant(); });
}
