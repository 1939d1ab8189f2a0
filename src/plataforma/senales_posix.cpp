#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <memory>

#include "senales.h"

namespace moltrex {

namespace {

int tuberia[2] = {-1, -1};

void alRecibirSenal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const auto escrito = ::write(tuberia[0], &byte, 1);
}

}  // namespace

void terminarOrdenadamenteConSenales(std::function<void()> terminar) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, tuberia) != 0) return;
    // Lives as long as the application: the notifier is released with the process.
    static std::unique_ptr<QSocketNotifier> aviso;
    aviso = std::make_unique<QSocketNotifier>(tuberia[1], QSocketNotifier::Read);
    QObject::connect(aviso.get(), &QSocketNotifier::activated, [terminar = std::move(terminar)] {
        char byte;
        [[maybe_unused]] const auto leido = ::read(tuberia[1], &byte, 1);
        terminar();
    });
    struct sigaction accion {};
    accion.sa_handler = alRecibirSenal;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &accion, nullptr);
    ::sigaction(SIGINT, &accion, nullptr);
    ::sigaction(SIGHUP, &accion, nullptr);
}

}  // namespace moltrex
