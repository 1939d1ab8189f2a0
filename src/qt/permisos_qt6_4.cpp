// Permissions as Qt before 6.8 asks for them: an origin and a feature, answered on the page.
#include "pagina.h"

namespace moltrex {

void PaginaPrincipal::conectarPermisos() {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origen, Feature permiso) {
                // The microphone and a desktop share; never the camera, which nothing here uses.
                const bool captura = permiso == MediaAudioCapture ||
                                     permiso == DesktopVideoCapture ||
                                     permiso == DesktopAudioVideoCapture;
                const bool concedido = captura && esPropio(origen);
                setFeaturePermission(origen, permiso,
                                     concedido ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
}

}  // namespace moltrex
