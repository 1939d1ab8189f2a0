#include "filtro_de_entrada.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QWheelEvent>
#include <QWidget>
#include <memory>

namespace moltrex {
namespace {

// Counts what reaches the widget past the filter.
class Receptor : public QWidget {
public:
    int ruedas = 0;

protected:
    void wheelEvent(QWheelEvent* evento) override {
        ++ruedas;
        evento->accept();
    }
};

QWheelEvent rueda(Qt::KeyboardModifiers modificadores) {
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                       modificadores, Qt::NoScrollPhase, false);
}

TEST(FiltroDeEntrada, ControlConRuedaNoLlegaYLaRuedaSola) {
    auto padre = std::make_unique<QWidget>();
    FiltroDeEntrada filtro;
    filtro.vigilar(padre.get());
    // A child made later, as the web view does once a page loads, is filtered too.
    auto* hijo = new Receptor;  // owned by padre once parented
    hijo->setParent(padre.get());

    auto conControl = rueda(Qt::ControlModifier);
    QApplication::sendEvent(hijo, &conControl);
    EXPECT_EQ(hijo->ruedas, 0);
    auto sola = rueda(Qt::NoModifier);
    QApplication::sendEvent(hijo, &sola);
    EXPECT_EQ(hijo->ruedas, 1);
}

TEST(FiltroDeEntrada, LosArchivosSoltadosSeTomanYSeIgnoran) {
    struct Expuesto : FiltroDeEntrada {
        using FiltroDeEntrada::eventFilter;
    } filtro;
    QWidget destino;
    QMimeData archivos;
    archivos.setUrls({QUrl::fromLocalFile("/tmp/captura.png")});
    QDragEnterEvent entrar(QPoint(1, 1), Qt::CopyAction, &archivos, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(filtro.eventFilter(&destino, &entrar));
    EXPECT_TRUE(entrar.isAccepted());
    QDropEvent soltar(QPointF(1, 1), Qt::CopyAction, &archivos, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(filtro.eventFilter(&destino, &soltar));
    EXPECT_TRUE(soltar.isAccepted());

    // Dragged text is left to the page (a text field takes it as usual).
    QMimeData texto;
    texto.setText("hola");
    QDropEvent soltarTexto(QPointF(1, 1), Qt::CopyAction, &texto, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(filtro.eventFilter(&destino, &soltarTexto));
}

}  // namespace
}  // namespace moltrex

int main(int argc, char** argv) {
    // No display is needed: these tests send their events by hand.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacion(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
