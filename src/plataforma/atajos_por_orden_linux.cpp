/*
 * Receives shortcuts as orders over a local socket instead of listening to keys.
 * crearAtajosPorOrden finds the path, makes sure no other instance answers there and gives a
 * listening server to the class. Each connection accepted has its own reader, which turns bytes
 * into orders, and cumplir turns those into the callbacks. registrar, anular and hablarCon only
 * note which shortcuts the orders stand for, so an order without a noted shortcut starts nothing.
 * Everything runs on Qt signals and needs a running event loop.
 */
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <cstdio>
#include <set>

#include "canal_de_ordenes.h"
#include "disparadores.h"
#include "formas_de_atajos_linux.h"
#include "ordenes_del_escritorio.h"
#include "pulsaciones_del_escritorio.h"

namespace moltrex {

namespace {

void anotar(const std::string& texto) {
    std::fprintf(stderr, "moltrex: canal de órdenes: %s\n", texto.c_str());
    std::fflush(stderr);
}

// The shortcuts as commands the desktop runs on its own keys: the app hears only what reaches
// its channel, and tells the lines that bind them.
class AtajosPorOrden : public AtajosGlobales {
public:
    AtajosPorOrden(Avisos avisos, std::unique_ptr<QLocalServer> servidor)
        : avisos_(std::move(avisos)), servidor_(std::move(servidor)) {
        // The server is also the context, so this slot, which uses the object, ends with the
        // server the object owns.
        QObject::connect(servidor_.get(), &QLocalServer::newConnection, servidor_.get(),
                         [this] { aceptar(); });
    }

    FormaDeAtajos forma() const override { return FormaDeAtajos::orden; }

    Resultado<bool> registrar(const std::string& atajo) override {
        // insert tells whether the text was new: registering it twice gives false, not an error.
        return Resultado<bool>::exito(silenciar_.insert(atajo).second);
    }

    Resultado<bool> anular(const std::string& atajo) override {
        return Resultado<bool>::exito(silenciar_.erase(atajo) != 0);
    }

    // Any key the desktop can name: the desktop binds it, not the app.
    bool conoceTecla(const std::string& codigo) const override {
        return nombreXkbDeTecla(codigo).has_value();
    }

    bool leeTeclas() const override { return false; }

    // The key codes are ignored, since presses arrive as orders.
    Resultado<bool> hablarCon(const std::string& atajo, const std::vector<std::int32_t>&) override {
        hablar_ = atajo;
        // Taking the shortcut away must also end a press in course, or the page would be left with
        // a hablar(true) that has no matching false.
        if (atajo.empty() && pulsaciones_.cambiar(AtajoDelEscritorio::hablar, false)) {
            avisos_.hablar(false);
        }
        return Resultado<bool>::exito(true);
    }

    nlohmann::json estado() const override {
        // The lines take one silence shortcut: the first in the set's text order, or an empty text
        // when none is registered.
        const std::string silenciar = silenciar_.empty() ? std::string() : *silenciar_.begin();
        return {{"lineas", lineasParaSway(silenciar, hablar_)}};
    }

private:
    void aceptar() {
        while (QLocalSocket* conexion = servidor_->nextPendingConnection()) {
            // Connected before the user check, so that a connection aborted there is deleted too.
            // deleteLater waits for the event loop, which keeps the pointer usable right after
            // abort.
            QObject::connect(conexion, &QLocalSocket::disconnected, conexion,
                             &QObject::deleteLater);
            if (!esDelMismoUsuario(static_cast<int>(conexion->socketDescriptor()))) {
                anotar("se rechazó una conexión de otro usuario");
                conexion->abort();
                continue;
            }
            // The lambda keeps the reader alive as long as the connection. The same reader gets
            // all the chunks of one client, and bytes of two clients never mix.
            auto lector = std::make_shared<LectorDeOrdenes>();
            QObject::connect(
                conexion, &QLocalSocket::readyRead, conexion, [this, conexion, lector] {
                    const auto ordenes = lector->leer(conexion->readAll().toStdString());
                    // A chunk that fails to parse runs none of its orders and closes the
                    // connection.
                    if (!ordenes) {
                        anotar("se rechazó una conexión: " + ordenes.error() + "; no se hizo nada");
                        conexion->abort();
                        return;
                    }
                    for (const auto orden : ordenes.valor()) cumplir(orden);
                });
        }
    }

    void cumplir(OrdenDelEscritorio orden) {
        switch (orden) {
            case OrdenDelEscritorio::silenciar:
                // Copies: the page's answer may change what is registered.
                for (const auto& atajo : std::set<std::string>(silenciar_)) {
                    // A command has no key release, so press and release are told together.
                    avisos_.atajo(atajo, true);
                    avisos_.atajo(atajo, false);
                }
                break;
            case OrdenDelEscritorio::hablar:
                // Needs a shortcut set by hablarCon; the page hears of the press only when cambiar
                // returns true.
                if (!hablar_.empty() && pulsaciones_.cambiar(AtajoDelEscritorio::hablar, true)) {
                    avisos_.hablar(true);
                }
                break;
            case OrdenDelEscritorio::callar:
                // hablar_ is not checked here: a release must get through whatever the shortcut is
                // now.
                if (pulsaciones_.cambiar(AtajoDelEscritorio::hablar, false)) avisos_.hablar(false);
                break;
        }
    }

    Avisos avisos_;
    std::unique_ptr<QLocalServer> servidor_;
    std::set<std::string> silenciar_;
    std::string hablar_;
    PulsacionesDelEscritorio pulsaciones_;
};

}  // namespace

std::unique_ptr<AtajosGlobales> crearAtajosPorOrden(AtajosGlobales::Avisos avisos) {
    const auto ruta = rutaDelCanal(
        [](const char* nombre) -> std::optional<std::string> {
            // Keeps an unset variable apart from one set to an empty text.
            if (!qEnvironmentVariableIsSet(nombre)) return std::nullopt;
            return qEnvironmentVariable(nombre).toStdString();
        },
        true);
    if (!ruta) {
        anotar(ruta.error());
        return nullptr;
    }
    const QString camino = QString::fromStdString(ruta.valor());
    {
        // A socket that answers belongs to another instance of the app: it keeps it.
        QLocalSocket prueba;
        prueba.connectToServer(camino);
        if (prueba.waitForConnected(200)) {
            anotar("otra instancia de moltrex ya escucha en " + ruta.valor());
            return nullptr;
        }
    }
    // Nobody answered, so a socket file found here is a leftover that would make listen fail. Done
    // before the probe, this would take the path away from a running instance.
    QLocalServer::removeServer(camino);
    auto servidor = std::make_unique<QLocalServer>();
    // Has to come before listen, which creates the socket with these permissions.
    servidor->setSocketOptions(QLocalServer::UserAccessOption);
    if (!servidor->listen(camino)) {
        anotar("no se pudo escuchar en " + ruta.valor() + ": " +
               servidor->errorString().toStdString());
        return nullptr;
    }
    return std::make_unique<AtajosPorOrden>(std::move(avisos), std::move(servidor));
}

}  // namespace moltrex
