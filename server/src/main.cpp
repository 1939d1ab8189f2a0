// moltrex-servicio: lists the open channels and issues LiveKit room tokens.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "nucleo/acceso.h"
#include "nucleo/admision.h"
#include "nucleo/almacen_de_claves.h"
#include "nucleo/configuracion.h"
#include "nucleo/expulsiones.h"
#include "nucleo/servicio.h"
#include "red/cliente_livekit.h"
#include "red/servidor.h"

namespace {

using namespace moltrex::servicio;

std::optional<std::string> variableDeEntorno(const std::string& nombre) {
    const char* valor = std::getenv(nombre.c_str());
    if (valor == nullptr) return std::nullopt;
    return std::string(valor);
}

std::optional<std::string> leerArchivo(const std::string& ruta) {
    std::ifstream archivo(ruta, std::ios::binary);
    if (!archivo) return std::nullopt;
    std::ostringstream contenido;
    contenido << archivo.rdbuf();
    return contenido.str();
}

std::optional<SelloDeArchivo> selloDeArchivo(const std::string& ruta) {
    struct stat datos {};
    if (stat(ruta.c_str(), &datos) != 0) return std::nullopt;
    return SelloDeArchivo{
        static_cast<std::int64_t>(datos.st_mtim.tv_sec) * 1'000'000'000 + datos.st_mtim.tv_nsec,
        static_cast<std::uint64_t>(datos.st_size), static_cast<std::uint64_t>(datos.st_ino)};
}

void avisar(const std::string& linea) {
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    std::cerr << "moltrex-servicio: " << linea << "\n";
}

// Sent by the process to its own signal thread when the listening loop ended by itself.
constexpr int kSenalDeFin = SIGUSR1;

std::int64_t segundosUnix() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Each of the many worker threads would otherwise get an allocation arena of its own (up to
    // eight per core), each keeping the peak of the work once done in it: under steady load the
    // resident size kept creeping up for minutes. Two arenas keep it flat; the service spends
    // its time waiting on sockets, not in the allocator.
    mallopt(M_ARENA_MAX, 2);
#endif
    // SIGINT and SIGTERM (and our own kSenalDeFin) are taken by sigwait below; every thread
    // started later inherits the mask, so none of them is interrupted by those signals.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    sigaddset(&senales, kSenalDeFin);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> argumentos(argv + 1, argv + argc);
    auto config = leerConfiguracion(argumentos, variableDeEntorno, leerArchivo);
    if (!config) {
        std::cerr << "moltrex-servicio: " << config.error().mensaje << "\n";
        return 2;
    }
    if (config.valor().ayuda) {
        std::cout << textoDeAyuda();
        return 0;
    }
    const auto& c = config.valor();
    const RelojMonotono monotono = [] { return std::chrono::steady_clock::now(); };

    auto almacen = AlmacenDeClaves::abrir(
        AccesoAlArchivo{[ruta = c.archivoDeClaves] { return selloDeArchivo(ruta); },
                        [ruta = c.archivoDeClaves] { return leerArchivo(ruta); }, avisar},
        monotono);
    if (!almacen) {
        std::cerr << "moltrex-servicio: " << almacen.error().mensaje << " (" << c.archivoDeClaves
                  << ")\n";
        return 2;
    }
    auto& claves = *almacen.valor();
    if (clavesVigentes(*claves.vigentes()) == 0) {
        avisar("el archivo de claves no tiene ninguna: nadie podrá pedir tokens.");
    }
    LimiteDeFallos limite(monotono, c.ventanaDeFallos);
    Portero portero([&claves] { return claves.vigentes(); }, limite);

    ClienteLiveKit livekit(c.apiLiveKit, c.credenciales, segundosUnix);
    Servicio servicio(livekit, c.credenciales, c.urlPublica, c.vidaToken,
                      Entorno{segundosUnix, monotono, azarCriptografico});
    Servidor servidor(servicio, portero, c.origenes, c.frentes, c.secretoDelFrente,
                      [&claves, &c](std::string_view uri, const std::vector<std::string>& a) {
                          return admitirEnLiveKit(uri, a, *claves.vigentes(), c.credenciales);
                      });
    if (!c.secretoDelFrente) {
        avisar("sin secreto del frente (--frente-secreto-archivo): no se cree ningún X-Real-IP.");
    }
    if (!servidor.enlazar(c.direccion, c.puerto)) {
        std::cerr << "moltrex-servicio: no se pudo escuchar en " << c.direccion << ":" << c.puerto
                  << "\n";
        return 1;
    }
    std::cerr << "moltrex-servicio escuchando en " << c.direccion << ":" << c.puerto
              << " (LiveKit: " << c.apiLiveKit
              << "; claves del grupo: " << clavesVigentes(*claves.vigentes()) << ")\n";

    // Every second: the keys file as it stands, and whoever a revocation puts out of the calls.
    ClienteLiveKit livekitDeExpulsiones(c.apiLiveKit, c.credenciales, segundosUnix);
    Expulsiones expulsiones(livekitDeExpulsiones, c.credenciales.secreto);
    std::mutex mutexDeVigilancia;
    std::condition_variable despertar;
    bool terminar = false;
    std::thread vigilancia([&] {
        bool avisadoElFallo = false;
        std::unique_lock cerrojo(mutexDeVigilancia);
        do {
            cerrojo.unlock();
            expulsiones.alLeerClaves(claves.vigentes());
            if (const auto pasada = expulsiones.barrer()) {
                if (pasada->quitados > 0) {
                    avisar("quitadas de las llamadas " + std::to_string(pasada->quitados) +
                           " personas con una clave revocada.");
                }
                if (!pasada->completa && !avisadoElFallo) {
                    avisar(
                        "LiveKit no respondió al quitar a las personas con una clave revocada; "
                        "se vuelve a probar cada segundo.");
                }
                avisadoElFallo = !pasada->completa;
            }
            cerrojo.lock();
        } while (!despertar.wait_for(cerrojo, std::chrono::seconds(1), [&] { return terminar; }));
    });

    // The listening loop runs here; a thread of its own waits for the signals and stops it.
    std::atomic<bool> fallo = false;
    std::thread esperaDeSenales([&servidor, &senales, &fallo] {
        int senal = 0;
        sigwait(&senales, &senal);
        if (!fallo) {
            std::cerr << "moltrex-servicio: señal " << senal << ", cerrando\n";
        }
        servidor.detener();
    });
    const bool detenido = servidor.atender();
    if (!detenido) {
        std::cerr << "moltrex-servicio: dejó de escuchar en " << c.direccion << ":" << c.puerto
                  << " (falló la espera de conexiones); se cierra\n";
        fallo = true;
        pthread_kill(esperaDeSenales.native_handle(), kSenalDeFin);
    }
    esperaDeSenales.join();
    {
        std::lock_guard guard(mutexDeVigilancia);
        terminar = true;
    }
    despertar.notify_all();
    vigilancia.join();
    return detenido ? 0 : 1;
}
