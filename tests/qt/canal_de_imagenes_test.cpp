/*
 * Drives the image channel over real web sockets in one thread: the host and the simulated pages
 * share the Qt event loop, so nothing connects, arrives or closes until hasta() runs it. A test
 * opens the channel, takes an address from renovar() and gives it to a page. After that libre()
 * tells whether an image may go out, which depends on an accepted page and on its answers. What
 * must not happen is checked after a short fixed wait.
 */
#include "canal_de_imagenes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebSocket>
#include <functional>
#include <memory>

namespace moltrex {
namespace {

const QString kOrigen = QStringLiteral("moltrex://localhost");

// Runs the event loop until `condicion` holds or `ms` pass; gives whether it held.
bool hasta(const std::function<bool()>& condicion, int ms = 3000) {
    QElapsedTimer reloj;
    reloj.start();
    while (!condicion() && reloj.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more because the last round of events may have made it true just as the time ran
    // out.
    return condicion();
}

// A page's side of the channel: what it received, and whether the host closed it.
struct Pagina {
    explicit Pagina(const QString& origen) : socket(std::make_unique<QWebSocket>(origen)) {
        // The handlers hold this object's address, so a Pagina must not be moved after it is
        // built.
        QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& imagen) { recibidas.push_back(imagen); });
        QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { cerrada = true; });
    }
    void abrir(const QString& direccion) { socket->open(QUrl(direccion)); }
    bool conectada() const { return socket->state() == QAbstractSocket::ConnectedState; }

    std::unique_ptr<QWebSocket> socket;
    std::vector<QByteArray> recibidas;
    bool cerrada = false;
};

TEST(CanalDeImagenes, SoloLaPaginaPropiaConElSecretoDelDocumento) {
    CanalDeImagenes canal(kOrigen);
    ASSERT_TRUE(canal.abrir());
    const QString direccion = canal.renovar();
    ASSERT_TRUE(direccion.startsWith(QStringLiteral("ws://127.0.0.1:%1/").arg(canal.puerto())));

    // Each row differs from a good connection in one thing. The second changes just the last
    // character of the address, which a check of its length or prefix alone would miss.
    const struct {
        QString origen;
        QString direccion;
        const char* que;
    } ajenas[] = {
        {QStringLiteral("http://localhost:1420"), direccion, "otro origen"},
        {kOrigen, direccion.left(direccion.size() - 1) + (direccion.endsWith('0') ? '1' : '0'),
         "otro secreto"},
        {kOrigen, QStringLiteral("ws://127.0.0.1:%1/").arg(canal.puerto()), "sin secreto"},
    };
    for (const auto& ajena : ajenas) {
        Pagina intrusa(ajena.origen);
        intrusa.abrir(ajena.direccion);
        EXPECT_TRUE(hasta([&] { return intrusa.cerrada; })) << ajena.que;
        EXPECT_FALSE(canal.libre()) << ajena.que;
        canal.enviar("imagen");
        // A condition that never holds turns hasta() into a plain 50 ms wait, time for a wrongly
        // sent image to show up.
        hasta([] { return false; }, 50);
        EXPECT_TRUE(intrusa.recibidas.empty()) << ajena.que;
    }

    Pagina propia(kOrigen);
    propia.abrir(direccion);
    ASSERT_TRUE(hasta([&] { return canal.libre(); }));
    // A second connection, even with the secret, is refused while the first one stays.
    Pagina segunda(kOrigen);
    segunda.abrir(direccion);
    EXPECT_TRUE(hasta([&] { return segunda.cerrada; }));
    EXPECT_TRUE(propia.conectada());
}

TEST(CanalDeImagenes, UnaPaginaQueNoContestaPierdeImagenesEnVezDeAcumularlas) {
    CanalDeImagenes canal(kOrigen);
    ASSERT_TRUE(canal.abrir());
    Pagina pagina(kOrigen);
    pagina.abrir(canal.renovar());
    ASSERT_TRUE(hasta([&] { return canal.libre(); }));
    // Images "0" and "1" fill the two places on the way; "2", "3" and "4" are dropped, not queued,
    // which is why "5" is the third to arrive later.
    for (int i = 0; i < 5; ++i) canal.enviar(QByteArray(1, static_cast<char>('0' + i)));
    ASSERT_TRUE(hasta([&] { return pagina.recibidas.size() >= 2; }));
    hasta([] { return false; }, 100);
    ASSERT_EQ(pagina.recibidas.size(), static_cast<std::size_t>(CanalDeImagenes::kEnCamino));
    EXPECT_FALSE(canal.libre());
    // Each answer lets one more go.
    pagina.socket->sendTextMessage(QStringLiteral("1"));
    ASSERT_TRUE(hasta([&] { return canal.libre(); }));
    canal.enviar("5");
    ASSERT_TRUE(hasta([&] { return pagina.recibidas.size() == 3; }));
    EXPECT_EQ(pagina.recibidas.back(), "5");
}

TEST(CanalDeImagenes, UnDocumentoNuevoCierraLaConexionDelAnteriorYCambiaElSecreto) {
    CanalDeImagenes canal(kOrigen);
    ASSERT_TRUE(canal.abrir());
    const QString vieja = canal.renovar();
    Pagina anterior(kOrigen);
    anterior.abrir(vieja);
    ASSERT_TRUE(hasta([&] { return canal.libre(); }));

    const QString nueva = canal.renovar();
    EXPECT_NE(nueva, vieja);
    EXPECT_TRUE(hasta([&] { return anterior.cerrada; }));
    // The old address stays refused after the earlier page has gone, so a free place alone does
    // not let a late page in.
    Pagina tardia(kOrigen);
    tardia.abrir(vieja);
    EXPECT_TRUE(hasta([&] { return tardia.cerrada; }));
    Pagina siguiente(kOrigen);
    siguiente.abrir(nueva);
    EXPECT_TRUE(hasta([&] { return canal.libre(); }));
}

}  // namespace
}  // namespace moltrex
