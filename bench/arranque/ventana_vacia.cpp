// The least a Qt WebEngine program does to show a page: one view, one empty dark page.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QWebEngineView vista;
    vista.resize(480, 720);
    vista.setHtml(QStringLiteral(
        "<!doctype html><html><body style=\"background:#121214\"></body></html>"));
    vista.show();
    return QApplication::exec();
}
