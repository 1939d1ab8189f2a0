// Qt before 6.8: an origin and a feature, answered on the page.
#include <QWebEnginePage>

#include "conceder_permisos.h"

void concederPermisos(QWebEnginePage* pagina) {
    QObject::connect(pagina, &QWebEnginePage::featurePermissionRequested, pagina,
                     [pagina](const QUrl& origen, QWebEnginePage::Feature permiso) {
                         pagina->setFeaturePermission(origen, permiso,
                                                      QWebEnginePage::PermissionGrantedByUser);
                     });
}
