// The game's sound of a screen share against a real sound server, started privately for each
// test (servidor-de-sonido.sh): other programs' tones reach the virtual microphone, the app's own
// do not, players that start later are followed, and nothing of it is left when it is closed, its
// object goes or its process is killed.
#include "sonido_para_compartir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace moltrex {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kNodo = "moltrex-sonido-de-la-pantalla";
constexpr const char* kNoSePudo =
    "No se pudo crear el micrófono virtual para el sonido de la pantalla: ";
constexpr int kFrecuencia = 48000;

// Starts a program found in PATH; its standard output to a pipe whose reading end is `*salida`
// when asked for, to /dev/null otherwise.
pid_t lanzar(const std::vector<std::string>& orden, int* salida = nullptr) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    int tubo[2] = {-1, -1};
    if (salida) {
        if (pipe2(tubo, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argumentos;
    for (const auto& parte : orden) argumentos.push_back(const_cast<char*>(parte.c_str()));
    argumentos.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argumentos[0], &acciones, nullptr, argumentos.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&acciones);
    if (salida) {
        close(tubo[1]);
        *salida = tubo[0];
    }
    return pid;
}

int esperarFin(pid_t pid) {
    int estado = 0;
    if (waitpid(pid, &estado, 0) != pid) return -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

void terminar(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    esperarFin(pid);
}

std::string leerTodo(int fd) {
    std::string texto;
    char bloque[65536];
    for (ssize_t leidos; (leidos = read(fd, bloque, sizeof bloque)) > 0;) {
        texto.append(bloque, static_cast<size_t>(leidos));
    }
    close(fd);
    return texto;
}

int ejecutar(const std::vector<std::string>& orden) {
    const pid_t pid = lanzar(orden);
    return pid > 0 ? esperarFin(pid) : -1;
}

// The server's objects as pw-dump lists them.
json volcado() {
    int salida = -1;
    const pid_t pid = lanzar({"pw-dump"}, &salida);
    if (pid <= 0) return json::array();
    const std::string texto = leerTodo(salida);
    esperarFin(pid);
    return json::parse(texto, nullptr, false);
}

const json& propiedadesDe(const json& objeto) {
    static const json vacias = json::object();
    const auto info = objeto.find("info");
    if (info == objeto.end() || !info->is_object()) return vacias;
    const auto props = info->find("props");
    return props != info->end() && props->is_object() ? *props : vacias;
}

bool esDeTipo(const json& objeto, const char* tipo) {
    return objeto.value("type", "") == std::string("PipeWire:Interface:") + tipo;
}

template <typename Condicion>
bool esperarA(Condicion condicion, std::chrono::milliseconds plazo = 5s) {
    const auto limite = std::chrono::steady_clock::now() + plazo;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Propio {
    uint32_t nodo = 0;
    uint32_t cliente = 0;
    std::string descripcion;
    std::string clase;
    int nodos = 0;
    // The stream nodes whose ports are linked into it.
    std::set<uint32_t> enlazados;
};

// What of ours the server holds.
Propio loPropio() {
    Propio propio;
    const json objetos = volcado();
    for (const auto& objeto : objetos) {
        const json& props = propiedadesDe(objeto);
        if (esDeTipo(objeto, "Node") && props.value("node.name", "") == kNodo) {
            ++propio.nodos;
            propio.nodo = objeto.value("id", 0u);
            propio.cliente = props.value("client.id", 0u);
            propio.descripcion = props.value("node.description", "");
            propio.clase = props.value("media.class", "");
        }
    }
    for (const auto& objeto : objetos) {
        if (esDeTipo(objeto, "Link") && propio.nodos > 0 &&
            objeto["info"].value("input-node-id", 0u) == propio.nodo) {
            propio.enlazados.insert(objeto["info"].value("output-node-id", 0u));
        }
    }
    return propio;
}

// Anything left of what the client `cliente` made as the node `nodo`.
std::vector<std::string> restos(uint32_t nodo, uint32_t cliente) {
    std::vector<std::string> quedan;
    for (const auto& objeto : volcado()) {
        const json& props = propiedadesDe(objeto);
        const uint32_t id = objeto.value("id", 0u);
        if (esDeTipo(objeto, "Node") && (props.value("node.name", "") == kNodo || id == nodo)) {
            quedan.push_back("el nodo " + std::to_string(id));
        }
        if (esDeTipo(objeto, "Link") && (props.value("client.id", 0u) == cliente ||
                                         objeto["info"].value("input-node-id", 0u) == nodo)) {
            quedan.push_back("el enlace " + std::to_string(id));
        }
    }
    return quedan;
}

// The stream nodes playing, by the name of the file each plays.
std::map<std::string, uint32_t> reproducciones() {
    std::map<std::string, uint32_t> flujos;
    for (const auto& objeto : volcado()) {
        const json& props = propiedadesDe(objeto);
        if (esDeTipo(objeto, "Node") && props.value("media.class", "") == "Stream/Output/Audio") {
            flujos[fs::path(props.value("media.name", "")).filename().string()] =
                objeto.value("id", 0u);
        }
    }
    return flujos;
}

// The level of one frequency in a mono signal, in dB of full scale: a Goertzel filter over the
// Hann-windowed samples (a full-scale sine gives 0).
double nivel(const std::vector<double>& muestras, double frecuencia) {
    const double w = 2.0 * M_PI * frecuencia / kFrecuencia;
    const double coeficiente = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, ventanas = 0;
    const size_t n = muestras.size();
    for (size_t i = 0; i < n; ++i) {
        const double ventana =
            0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        ventanas += ventana;
        const double s0 = muestras[i] * ventana + coeficiente * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double potencia = s1 * s1 + s2 * s2 - coeficiente * s1 * s2;
    const double amplitud = 2.0 * std::sqrt(std::max(potencia, 0.0)) / ventanas;
    return 20.0 * std::log10(std::max(amplitud, 1e-12));
}

// What the virtual microphone carries over `segundos` (after its first half second, while the
// recorder starts), both channels mixed, in the PulseAudio layer's way of recording that the
// engine uses.
std::vector<double> grabar(double segundos) {
    int salida = -1;
    const pid_t pid =
        lanzar({"parecord", "--raw", "-d", kNodo, "--format=s16le",
                "--rate=" + std::to_string(kFrecuencia), "--channels=2", "--latency-msec=20"},
               &salida);
    if (pid <= 0) return {};
    const size_t descarte = kFrecuencia / 2;
    const size_t cuadros = descarte + static_cast<size_t>(segundos * kFrecuencia);
    std::vector<int16_t> datos(cuadros * 2);
    size_t leidos = 0;
    auto* destino = reinterpret_cast<char*>(datos.data());
    while (leidos < datos.size() * 2) {
        // A graph that stalls gives nothing: not waited for past a few seconds.
        pollfd espera{salida, POLLIN, 0};
        if (poll(&espera, 1, 3000) != 1) break;
        const ssize_t n = read(salida, destino + leidos, datos.size() * 2 - leidos);
        if (n <= 0) break;
        leidos += static_cast<size_t>(n);
    }
    close(salida);
    terminar(pid);
    std::vector<double> mono;
    for (size_t i = descarte; i < leidos / 4; ++i) {
        mono.push_back((datos[2 * i] + datos[2 * i + 1]) / 65536.0);
    }
    return mono;
}

bool cmdlineContiene(int pid, const std::string& texto) {
    std::ifstream archivo("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string linea((std::istreambuf_iterator<char>(archivo)), {});
    return linea.find(texto) != std::string::npos;
}

// A private session's runtime folder; the sound server in it when started.
class Sesion : public ::testing::Test {
protected:
    void SetUp() override {
        std::string plantilla = (fs::temp_directory_path() / "sonido-XXXXXX").string();
        ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
        carpeta_ = plantilla;
        setenv("XDG_RUNTIME_DIR", carpeta_.c_str(), 1);
        setenv("HOME", carpeta_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (carpeta_ / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (carpeta_ / "estado").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (carpeta_ / "bus").string()).c_str(), 1);
        for (const char* variable : {"PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER"}) {
            unsetenv(variable);
        }
    }

    void TearDown() override {
        for (const pid_t pid : lanzados_) terminar(pid);
        // The server's processes are this one's (it takes in orphans): ended and waited for.
        std::ifstream procesos(carpeta_ / "procesos");
        for (int pid; procesos >> pid;) terminar(pid);
        fs::remove_all(carpeta_);
    }

    void arrancarServidor() {
        const int salida = ejecutar({MOLTREX_SERVIDOR_DE_SONIDO, carpeta_.string()});
        if (salida != 0) {
            for (const char* registro : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log"}) {
                std::ifstream archivo(carpeta_ / registro);
                std::cerr << "--- " << registro << "\n" << archivo.rdbuf() << "\n";
            }
        }
        ASSERT_EQ(salida, 0) << "no arrancó el servidor de sonido";
    }

    // A stereo 16-bit WAV of 30 s of a sine of `hz` at 0.3 of full scale.
    static void escribirTono(const std::string& archivo, int hz) {
        constexpr std::uint32_t kMuestras = 30 * kFrecuencia;
        constexpr std::uint32_t kBytes = kMuestras * 2 * 2;
        std::ofstream salida(archivo, std::ios::binary);
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) salida.put(static_cast<char>(v >> (8 * i)));
        };
        const auto u16 = [&](std::uint16_t v) {
            salida.put(static_cast<char>(v));
            salida.put(static_cast<char>(v >> 8));
        };
        salida.write("RIFF", 4);
        u32(36 + kBytes);
        salida.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(kFrecuencia);
        u32(kFrecuencia * 4);
        u16(4);
        u16(16);
        salida.write("data", 4);
        u32(kBytes);
        for (std::uint32_t i = 0; i < kMuestras; ++i) {
            const auto muestra = static_cast<std::int16_t>(
                std::lround(0.3 * 32767 * std::sin(2 * M_PI * hz * i / kFrecuencia)));
            u16(static_cast<std::uint16_t>(muestra));
            u16(static_cast<std::uint16_t>(muestra));
        }
        ASSERT_TRUE(salida.good()) << "no se pudo escribir " << archivo;
    }

    // A sine of `hz` for longer than any test, played by `programa` (pw-play: PipeWire's own
    // client; paplay: through the PulseAudio layer, like the engine).
    pid_t tocar(const std::string& programa, int hz, const std::string& quien) {
        const std::string archivo =
            (carpeta_ / (quien + "-" + std::to_string(hz) + ".wav")).string();
        if (!fs::exists(archivo)) escribirTono(archivo, hz);
        const pid_t pid = lanzar({programa, archivo});
        EXPECT_GT(pid, 0) << "no se pudo lanzar " << programa;
        lanzados_.push_back(pid);
        return pid;
    }

    fs::path carpeta_;
    std::vector<pid_t> lanzados_;
};

TEST(EsProcesoPropio, SigueLaCadenaDePadres) {
    // A grandchild, through a shell that tells its child's pid.
    int salida = -1;
    const pid_t shell = lanzar({"sh", "-c", "sleep 30 & echo $!; wait"}, &salida);
    ASSERT_GT(shell, 0);
    std::string linea;
    for (char c; read(salida, &c, 1) == 1 && c != '\n';) linea += c;
    close(salida);
    const int nieto = std::atoi(linea.c_str());
    // A child whose name holds the stat line's own separators.
    const fs::path raro = fs::temp_directory_path() / ("x) 1 (y " + std::to_string(getpid()));
    fs::create_symlink("/bin/sleep", raro);
    const pid_t hijoRaro = lanzar({raro.string(), "30"});
    const pid_t acabado = lanzar({"true"});
    esperarFin(acabado);
    std::this_thread::sleep_for(100ms);  // the odd child's exec done
    const struct {
        const char* nombre;
        int pid;
        bool propio;
    } casos[] = {
        {"este proceso", getpid(), true},
        {"un nieto", nieto, true},
        {"un hijo de nombre raro", hijoRaro, true},
        {"el padre", getppid(), false},
        {"el primero", 1, false},
        {"uno que ya no está", acabado, false},
        {"ninguno", 0, false},
        {"negativo", -5, false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(esProcesoPropio(caso.pid), caso.propio) << caso.nombre << " (" << caso.pid << ")";
    }
    terminar(hijoRaro);
    fs::remove(raro);
    kill(nieto, SIGKILL);
    terminar(shell);
}

TEST_F(Sesion, SinPipeWireDiceElMotivoYVeElServidorQueLlega) {
    auto sonido = crearSonidoParaCompartir([](int) { return false; });
    const struct {
        const char* nombre;
        bool pulseAudio;
        const char* motivo;
    } casos[] = {
        {"nada", false, "sin audio · no hay servidor de sonido PipeWire en esta sesión"},
        {"PulseAudio solo", true, "sin audio · el sonido de la pantalla necesita PipeWire"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        int escucha = -1;
        if (caso.pulseAudio) {
            fs::create_directories(carpeta_ / "pulse");
            escucha = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un direccion{};
            direccion.sun_family = AF_UNIX;
            const std::string ruta = (carpeta_ / "pulse" / "native").string();
            std::strcpy(direccion.sun_path, ruta.c_str());
            ASSERT_EQ(bind(escucha, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion), 0);
            ASSERT_EQ(listen(escucha, 4), 0);
        }
        const auto disponibilidad = sonido->disponibilidad();
        EXPECT_FALSE(disponibilidad.disponible);
        EXPECT_EQ(disponibilidad.motivo, caso.motivo);
        const auto abierto = sonido->abrir();
        ASSERT_FALSE(abierto.ok());
        EXPECT_EQ(abierto.error().rfind(kNoSePudo, 0), 0u) << abierto.error();
        sonido->cerrar();
        if (escucha >= 0) {
            close(escucha);
            fs::remove_all(carpeta_ / "pulse");
        }
    }
    // The same object sees a server that came later.
    arrancarServidor();
    const auto disponibilidad = sonido->disponibilidad();
    EXPECT_TRUE(disponibilidad.disponible);
    EXPECT_EQ(disponibilidad.motivo, "");
}

TEST_F(Sesion, LlevaLoQueTocanLosDemasYNoLoPropio) {
    ASSERT_NO_FATAL_FAILURE(arrancarServidor());
    // Before the microphone: a game through PipeWire, the app's voices through PulseAudio.
    tocar("pw-play", 440, "juego");
    tocar("paplay", 1000, "voz-propia");
    ASSERT_TRUE(esperarA([] { return reproducciones().size() == 2; }));

    auto sonido =
        crearSonidoParaCompartir([](int pid) { return cmdlineContiene(pid, "voz-propia"); });
    EXPECT_TRUE(sonido->disponibilidad().disponible);
    const auto inicio = std::chrono::steady_clock::now();
    const auto abierto = sonido->abrir();
    const auto tardo = std::chrono::steady_clock::now() - inicio;
    ASSERT_TRUE(abierto.ok()) << abierto.error();
    std::cout << "abrir(): " << std::chrono::duration_cast<std::chrono::milliseconds>(tardo).count()
              << " ms\n";
    // Opening again keeps the one made.
    const auto otraVez = sonido->abrir();
    ASSERT_TRUE(otraVez.ok()) << otraVez.error();
    EXPECT_EQ(otraVez.valor(), abierto.valor());

    // After it: a game through PulseAudio, the voices through PipeWire, and someone listening
    // to the microphone on the speakers (a loopback, whose playback is not to come back in).
    tocar("paplay", 660, "juego");
    tocar("pw-play", 1500, "voz-propia");
    lanzados_.push_back(lanzar({"pw-loopback", "--capture", kNodo, "--name", "escucha"}));
    ASSERT_TRUE(esperarA([] { return reproducciones().size() == 5; }));
    const auto flujos = reproducciones();
    const std::set<uint32_t> juegos = {flujos.at("juego-440.wav"), flujos.at("juego-660.wav")};
    Propio propio;
    esperarA([&] {
        propio = loPropio();
        return propio.enlazados == juegos;
    });
    EXPECT_EQ(propio.nodos, 1);
    EXPECT_EQ(propio.descripcion, abierto.valor()) << "the label the engine lists";
    EXPECT_EQ(propio.clase, "Audio/Source/Virtual");
    EXPECT_EQ(propio.enlazados, juegos) << "only the games' streams are linked in";

    const auto muestras = grabar(1.0);
    ASSERT_EQ(muestras.size(), static_cast<size_t>(kFrecuencia)) << "parecord gave too little";
    const double juego440 = nivel(muestras, 440), juego660 = nivel(muestras, 660);
    const double voz1000 = nivel(muestras, 1000), voz1500 = nivel(muestras, 1500);
    std::cout << "niveles (dBFS): 440 Hz " << juego440 << ", 660 Hz " << juego660 << ", 1000 Hz "
              << voz1000 << ", 1500 Hz " << voz1500 << "\n";
    EXPECT_GT(juego440, -20.0) << "the game before opening";
    EXPECT_GT(juego660, -20.0) << "the game that started after";
    EXPECT_LT(voz1000, juego440 - 40.0) << "the app's voices through PulseAudio";
    EXPECT_LT(voz1500, juego440 - 40.0) << "the app's voices through PipeWire";

    // A game that stops is let go; the microphone stays for the next one.
    terminar(lanzados_[0]);
    ASSERT_TRUE(
        esperarA([&] { return loPropio().enlazados == std::set{flujos.at("juego-660.wav")}; }));
}

TEST_F(Sesion, NoDejaNadaAlCerrarNiAlIrseNiAlMorir) {
    ASSERT_NO_FATAL_FAILURE(arrancarServidor());
    tocar("pw-play", 440, "juego");
    ASSERT_TRUE(esperarA([] { return reproducciones().size() == 1; }));
    const auto abiertoYEnlazado = [](Propio& propio) {
        return esperarA([&] {
            propio = loPropio();
            return propio.nodos == 1 && propio.enlazados.size() == 1;
        });
    };

    // Closed, or let go of without closing: gone by the time the call returns.
    const struct {
        const char* nombre;
        std::function<void(std::unique_ptr<SonidoParaCompartir>&)> acabar;
    } finales[] = {
        {"cerrar()",
         [](auto& sonido) {
             sonido->cerrar();
             sonido->cerrar();  // harmless twice
         }},
        {"destruido", [](auto& sonido) { sonido.reset(); }},
    };
    for (const auto& final : finales) {
        SCOPED_TRACE(final.nombre);
        auto sonido = crearSonidoParaCompartir([](int) { return false; });
        ASSERT_TRUE(sonido->abrir().ok());
        Propio propio;
        ASSERT_TRUE(abiertoYEnlazado(propio));
        final.acabar(sonido);
        EXPECT_EQ(restos(propio.nodo, propio.cliente), std::vector<std::string>{});
        // A closed one opens again.
        if (sonido) {
            ASSERT_TRUE(sonido->abrir().ok());
            ASSERT_TRUE(abiertoYEnlazado(propio));
        }
    }
    ASSERT_EQ(loPropio().nodos, 0);

    // A process that opened it and is killed: the server takes what its client made.
    int salida = -1;
    const pid_t abridor = lanzar({"/proc/self/exe", "--abrir-y-esperar"}, &salida);
    ASSERT_GT(abridor, 0);
    lanzados_.push_back(abridor);
    std::string linea;
    for (char c; read(salida, &c, 1) == 1 && c != '\n';) linea += c;
    close(salida);
    ASSERT_EQ(linea, "listo");
    Propio propio;
    ASSERT_TRUE(abiertoYEnlazado(propio));
    const auto muerte = std::chrono::steady_clock::now();
    kill(abridor, SIGKILL);
    esperarFin(abridor);
    lanzados_.pop_back();
    EXPECT_TRUE(esperarA([&] { return restos(propio.nodo, propio.cliente).empty(); }, 3s))
        << restos(propio.nodo, propio.cliente).size() << " restos";
    std::cout << "tras SIGKILL, limpio en "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - muerte)
                     .count()
              << " ms\n";
}

// The child of the last test: opens the microphone, says so, and waits to be killed.
int abrirYEsperar() {
    auto sonido = crearSonidoParaCompartir(esProcesoPropio);
    const auto abierto = sonido->abrir();
    if (!abierto) {
        std::cerr << abierto.error() << "\n";
        return 1;
    }
    std::cout << "listo" << std::endl;
    for (;;) pause();
}

}  // namespace
}  // namespace moltrex

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--abrir-y-esperar") == 0) {
        return moltrex::abrirYEsperar();
    }
    // The sound server's processes, left by the script that started them, become this
    // process's to end and wait for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
