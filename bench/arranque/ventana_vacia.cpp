// The least a Qt WebEngine program does to show a page: one view, the host's window size, and
// either one empty dark page or, given an address, that page with the capture it asks for granted
// and sound played without a gesture (as the host does for its own page). The benchmarks' reference
// for the host.
//
//   ventana_vacia [address]

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QWebEngineView vista;
    vista.resize(480, 720);
    const QStringList argumentos = QApplication::arguments();
    if (argumentos.size() > 1) {
        QWebEnginePage* pagina = vista.page();
        // Voices play without a gesture, as in the host.
        pagina->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        QObject::connect(pagina, &QWebEnginePage::featurePermissionRequested, pagina,
                         [pagina](const QUrl& origen, QWebEnginePage::Feature permiso) {
                             pagina->setFeaturePermission(origen, permiso,
                                                          QWebEnginePage::PermissionGrantedByUser);
                         });
        vista.load(QUrl(argumentos.at(1)));
    } else {
        vista.setHtml(QStringLiteral(
            "<!doctype html><html><body style=\"background:#121214\"></body></html>"));
    }
    vista.show();
    return QApplication::exec();
}
