// Permissions as Qt 6.8 and later asks for them: one QWebEnginePermission to grant or deny.
#include <QWebEnginePermission>

#include "pagina.h"

namespace moltrex {

void PaginaPrincipal::conectarPermisos() {
    connect(this, &QWebEnginePage::permissionRequested, this, [this](QWebEnginePermission permiso) {
        using Tipo = QWebEnginePermission::PermissionType;
        const auto tipo = permiso.permissionType();
        // The microphone and a desktop share; never the camera, which nothing here uses.
        const bool captura = tipo == Tipo::MediaAudioCapture || tipo == Tipo::DesktopVideoCapture ||
                             tipo == Tipo::DesktopAudioVideoCapture;
        if (captura && esPropio(permiso.origin())) {
            permiso.grant();
        } else {
            permiso.deny();
        }
    });
}

}  // namespace moltrex
