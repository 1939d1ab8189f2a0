#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "aplicacion.h"
#include "arranque.h"
#include "aviso_de_arranque.h"
#include "banderas_del_motor.h"
#include "canal_de_ordenes.h"
#include "carpetas.h"
#include "esquema.h"
#include "estado_de_teclas.h"
#include "invitacion_guardada.h"
#include "ordenes_del_escritorio.h"
#include "puente_qt.h"
#include "servidor_del_grupo.h"

namespace {

using namespace moltrex;

bool arrancando = true;

[[noreturn]] void fallarArranque(const std::string& razon) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kPrefijoDeFalloDeArranque.size()),
                 kPrefijoDeFalloDeArranque.data(), razon.c_str());
    // _Exit neither flushes streams nor runs destructors, so the reason is pushed out here.
    std::fflush(stderr);
    avisarFalloDeArranque(std::string(kPrefijoDeFalloDeArranque) + razon);
    std::_Exit(kEstadoDeFalloDeArranque);
}

// Qt ends the process on its own when the platform cannot start; while starting, that end
// becomes ours, with its reason and status 101.
void mensajesDeQt(QtMsgType tipo, const QMessageLogContext&, const QString& mensaje) {
    if (tipo == QtFatalMsg && arrancando) {
        // Only the first line is kept as the reason: "a\nb" gives "a".
        fallarArranque(mensaje.section(QLatin1Char('\n'), 0, 0).toStdString());
    }
    std::fprintf(stderr, "%s\n", qPrintable(mensaje));
    if (tipo == QtFatalMsg) std::abort();
}

std::optional<std::string> variable(const char* nombre) {
    const char* valor = std::getenv(nombre);
    // Unset and empty stay distinct: an empty variable comes back as an empty string, not as
    // nullopt.
    if (valor == nullptr) return std::nullopt;
    return std::string(valor);
}

AjustesDeCompilacion ajustesDeCompilacion() {
    AjustesDeCompilacion ajustes;
    ajustes.desarrollo = MOLTREX_DESARROLLO != 0;
    return ajustes;
}

// The invitation the host would start with (the profile's, or MOLTREX_INVITACION), for the
// printed policy.
std::optional<Invitacion> invitacionParaLaPolitica() {
    const auto carpeta = carpetaDelPerfil(variable);
    // With no profile folder the policy is still printed, just without an invitation.
    if (!carpeta) return std::nullopt;
    return invitacionDeArranque(*carpeta, variable);
}

// The application's arguments for QApplication, with the web engine's flags (in them or in
// QTWEBENGINE_CHROMIUM_FLAGS, wherever the engine reads the user's) turning WebRTC's multicast
// DNS off: a call sends nothing on the link but to the group's server.
std::vector<std::string> argumentosSinMdns(int argc, char** argv) {
    auto banderas = conFuncionApagada(
        {variable("QTWEBENGINE_CHROMIUM_FLAGS"), std::vector<std::string>(argv, argv + argc)},
        kOcultarDireccionesConMdns);
    if (banderas.entorno) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(*banderas.entorno));
    }
    return std::move(banderas.argumentos);
}

}  // namespace

int main(int argc, char** argv) {
    // "--silenciar", "--hablar" and "--callar" are for the desktop's own shortcuts: they reach
    // the running app and end, without a window.
    if (argc == 2) {
        if (const auto orden = ordenDeArgumento(argv[1])) {
            const auto enviada = enviarOrden(variable, *orden);
            if (!enviada) {
                std::fprintf(stderr, "moltrex: %s\n", enviada.error().c_str());
                return 1;
            }
            return 0;
        }
    }
    // "--politica" and "--politica-desarrollo" print the page's policy for the group's server
    // of the invitation (the development server sends the second one) and end.
    for (int i = 1; i < argc; ++i) {
        const bool desarrollo = std::strcmp(argv[i], "--politica-desarrollo") == 0;
        if (desarrollo || std::strcmp(argv[i], "--politica") == 0) {
            auto guion = guionDelPuente();
            if (!guion) {
                std::fprintf(stderr, "%s\n", guion.error().c_str());
                return 1;
            }
            // The release build's gateway takes a free port at start; the development one's is
            // fixed, for the development server to send.
            const int pasarela = desarrollo ? kPuertoDeLaPasarelaDeDesarrollo : 0;
            std::printf("%s\n",
                        qPrintable(politicaDeLaPagina(desarrollo, invitacionParaLaPolitica(),
                                                      guion.valor(), 0, pasarela)));
            return 0;
        }
    }

    if (auto depuracion = variable("QTWEBENGINE_REMOTE_DEBUGGING")) {
        if (auto local = depuracionEnBucleLocal(*depuracion)) {
            qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray::fromStdString(*local));
        } else {
            qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        }
    }
    if (auto razon = faltaDePantalla(variable)) {
        fallarArranque(*razon);
    }

    prepararPlataforma();
    qInstallMessageHandler(mensajesDeQt);
    registrarEsquema();
    auto argumentos = argumentosSinMdns(argc, argv);
    std::vector<char*> punteros;
    for (auto& argumento : argumentos) punteros.push_back(argumento.data());
    punteros.push_back(nullptr);
    int cuantos = static_cast<int>(argumentos.size());
    try {
        Aplicacion aplicacion(cuantos, punteros.data(), ajustesDeCompilacion());
        arrancando = false;
        return aplicacion.ejecutar();
    } catch (const std::exception& error) {
        if (arrancando) fallarArranque(error.what());
        std::fprintf(stderr, "moltrex: %s\n", error.what());
        return 1;
    }
}
