// The game's sound on a Linux desktop: a virtual source of the session's PipeWire that every
// other program's playback is linked into, followed through the registry on a thread of its own.
// PipeWire destroys what a client made when the client goes (nothing here lingers), so a crash
// leaves nothing behind either.
#include <pipewire/pipewire.h>
#include <spa/param/audio/raw.h>
#include <spa/utils/result.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "sonido_para_compartir.h"

namespace moltrex {

namespace {

constexpr const char* kNombreDelNodo = "moltrex-sonido-de-la-pantalla";
constexpr const char* kDescripcion = "Sonido de la pantalla (moltrex)";
constexpr const char* kSinPipeWire =
    "sin audio · no hay servidor de sonido PipeWire en esta sesión";
constexpr const char* kSoloPulseAudio = "sin audio · el sonido de la pantalla necesita PipeWire";
constexpr const char* kNoSePudo =
    "No se pudo crear el micrófono virtual para el sonido de la pantalla: ";
// How long a call waits for the server to answer.
constexpr int kEspera = 3;

void iniciarPipeWire() {
    static std::once_flag una;
    std::call_once(una, [] { pw_init(nullptr, nullptr); });
}

const char* propiedad(const spa_dict* dict, const char* clave) {
    return dict ? spa_dict_lookup(dict, clave) : nullptr;
}

int enteroDe(const char* texto) {
    if (!texto || !*texto) return -1;
    char* fin = nullptr;
    const long valor = std::strtol(texto, &fin, 10);
    return *fin == '\0' && valor > 0 && valor <= 0x7fffffff ? static_cast<int>(valor) : -1;
}

// A PulseAudio server answering where this session's clients look for one (without PipeWire
// under it, or PipeWire would have answered first).
bool hayPulseAudio() {
    std::string ruta;
    if (const char* servidor = std::getenv("PULSE_SERVER"); servidor && *servidor) {
        ruta = servidor;
        if (ruta.rfind("unix:", 0) == 0) ruta.erase(0, 5);
    } else if (const char* tiempo = std::getenv("XDG_RUNTIME_DIR"); tiempo && *tiempo) {
        ruta = std::string(tiempo) + "/pulse/native";
    }
    sockaddr_un direccion{};
    if (ruta.empty() || ruta.front() != '/' || ruta.size() >= sizeof direccion.sun_path) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    direccion.sun_family = AF_UNIX;
    std::memcpy(direccion.sun_path, ruta.c_str(), ruta.size() + 1);
    const bool responde =
        connect(fd, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0;
    close(fd);
    return responde;
}

// One connection to the session's PipeWire with the loop on its own thread. Everything below,
// the callbacks included, runs with the loop's lock held.
class Conexion {
public:
    // Connects and waits for the server's first answer; on failure gives the reason.
    static std::unique_ptr<Conexion> conectar(std::string& error) {
        iniciarPipeWire();
        std::unique_ptr<Conexion> conexion(new Conexion);
        conexion->bucle_ = pw_thread_loop_new("moltrex-sonido", nullptr);
        if (!conexion->bucle_) {
            error = std::string("no se pudo crear su hilo (") + std::strerror(errno) + ")";
            return nullptr;
        }
        conexion->contexto_ = pw_context_new(pw_thread_loop_get_loop(conexion->bucle_), nullptr, 0);
        if (!conexion->contexto_) {
            error = std::string("no se pudo iniciar PipeWire (") + std::strerror(errno) + ")";
            return nullptr;
        }
        if (pw_thread_loop_start(conexion->bucle_) != 0) {
            error = "no se pudo arrancar su hilo";
            return nullptr;
        }
        conexion->arrancado_ = true;
        Bloqueo bloqueo(conexion->bucle_);
        conexion->nucleo_ = pw_context_connect(conexion->contexto_, nullptr, 0);
        if (!conexion->nucleo_) {
            error = std::string("no responde el servidor PipeWire (") + std::strerror(errno) + ")";
            return nullptr;
        }
        static const pw_core_events eventos = [] {
            pw_core_events tabla{};
            tabla.version = PW_VERSION_CORE_EVENTS;
            tabla.done = &Conexion::alTerminar;
            tabla.error = &Conexion::alFallar;
            return tabla;
        }();
        pw_core_add_listener(conexion->nucleo_, &conexion->escucha_, &eventos, conexion.get());
        if (!conexion->sincronizar()) {
            error = conexion->roto_ ? "se cerró la conexión con el servidor PipeWire"
                                    : "el servidor PipeWire no contesta";
            return nullptr;
        }
        return conexion;
    }

    ~Conexion() {
        if (arrancado_) pw_thread_loop_stop(bucle_);
        if (nucleo_) {
            spa_hook_remove(&escucha_);
            pw_core_disconnect(nucleo_);
        }
        if (contexto_) pw_context_destroy(contexto_);
        if (bucle_) pw_thread_loop_destroy(bucle_);
    }

    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;

    class Bloqueo {
    public:
        explicit Bloqueo(pw_thread_loop* bucle) : bucle_(bucle) { pw_thread_loop_lock(bucle_); }
        ~Bloqueo() { pw_thread_loop_unlock(bucle_); }
        Bloqueo(const Bloqueo&) = delete;
        Bloqueo& operator=(const Bloqueo&) = delete;

    private:
        pw_thread_loop* bucle_;
    };

    pw_thread_loop* bucle() const { return bucle_; }
    pw_core* nucleo() const { return nucleo_; }
    bool roto() const { return roto_; }

    // Waits, with the lock held, until `listo` holds, the connection breaks or time runs out.
    template <typename Condicion>
    bool esperar(Condicion listo) {
        timespec limite{};
        pw_thread_loop_get_time(bucle_, &limite, int64_t{kEspera} * SPA_NSEC_PER_SEC);
        while (!listo() && !roto_) {
            if (pw_thread_loop_timed_wait_full(bucle_, &limite) != 0) break;
        }
        return listo() && !roto_;
    }

    // A round trip: everything the server had to tell before it has been told.
    bool sincronizar() {
        const int secuencia = pw_core_sync(nucleo_, PW_ID_CORE, 0);
        return esperar([&] { return ultimaSecuencia_ == secuencia; });
    }

    // What the server said of the object a proxy stands for, when it refused it.
    void vigilar(uint32_t idDelProxy, std::string* error) {
        vigilado_ = idDelProxy;
        errorVigilado_ = error;
    }

private:
    Conexion() = default;

    static void alTerminar(void* datos, uint32_t id, int secuencia) {
        auto* conexion = static_cast<Conexion*>(datos);
        if (id != PW_ID_CORE) return;
        conexion->ultimaSecuencia_ = secuencia;
        pw_thread_loop_signal(conexion->bucle_, false);
    }

    static void alFallar(void* datos, uint32_t id, int, int res, const char* mensaje) {
        auto* conexion = static_cast<Conexion*>(datos);
        if (id == PW_ID_CORE && res == -EPIPE) {
            conexion->roto_ = true;
        } else if (id == conexion->vigilado_ && conexion->errorVigilado_) {
            *conexion->errorVigilado_ = mensaje && *mensaje ? mensaje : spa_strerror(res);
        }
        pw_thread_loop_signal(conexion->bucle_, false);
    }

    pw_thread_loop* bucle_ = nullptr;
    pw_context* contexto_ = nullptr;
    pw_core* nucleo_ = nullptr;
    spa_hook escucha_{};
    bool arrancado_ = false;
    bool roto_ = false;
    int ultimaSecuencia_ = -1;
    uint32_t vigilado_ = SPA_ID_INVALID;
    std::string* errorVigilado_ = nullptr;
};

// Which of the virtual source's two inputs a playing channel goes to: the left ones to the left,
// the right ones to the right, the rest (mono, centre, bass, unpositioned) to both.
std::vector<std::string> entradasPara(const std::string& canal) {
    if (canal.size() >= 2 && canal.back() == 'L' && canal != "LFE") return {"FL"};
    if (canal.size() >= 2 && canal.back() == 'R') return {"FR"};
    return {"FL", "FR"};
}

// The virtual source and the links into it, kept in step with the registry.
class Grafo {
public:
    Grafo(Conexion& conexion, const std::function<bool(int)>& propio)
        : conexion_(conexion), propio_(propio) {}

    ~Grafo() {
        for (auto& [par, enlace] : enlaces_) pw_proxy_destroy(enlace);
        for (auto& [id, flujo] : flujos_) soltar(*flujo);
        if (registro_) {
            spa_hook_remove(&escuchaRegistro_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registro_));
        }
        if (nodo_) {
            spa_hook_remove(&escuchaNodo_);
            pw_proxy_destroy(nodo_);
        }
    }

    Grafo(const Grafo&) = delete;
    Grafo& operator=(const Grafo&) = delete;

    // Makes the virtual source and starts following the registry.
    Resultado<bool> crear() {
        using R = Resultado<bool>;
        pw_properties* propiedades = pw_properties_new(
            PW_KEY_FACTORY_NAME, "support.null-audio-sink", PW_KEY_MEDIA_CLASS,
            "Audio/Source/Virtual", PW_KEY_NODE_NAME, kNombreDelNodo, PW_KEY_NODE_DESCRIPTION,
            kDescripcion, SPA_KEY_AUDIO_POSITION, "[ FL FR ]", PW_KEY_AUDIO_CHANNELS, "2",
            PW_KEY_OBJECT_LINGER, "false", nullptr);
        nodo_ = static_cast<pw_proxy*>(
            pw_core_create_object(conexion_.nucleo(), "adapter", PW_TYPE_INTERFACE_Node,
                                  PW_VERSION_NODE, &propiedades->dict, 0));
        pw_properties_free(propiedades);
        if (!nodo_)
            return R::fallo(std::string("PipeWire lo rechazó (") + std::strerror(errno) + ")");
        static const pw_proxy_events eventosDelNodo = [] {
            pw_proxy_events tabla{};
            tabla.version = PW_VERSION_PROXY_EVENTS;
            tabla.bound = &Grafo::alTenerId;
            return tabla;
        }();
        pw_proxy_add_listener(nodo_, &escuchaNodo_, &eventosDelNodo, this);
        std::string rechazo;
        conexion_.vigilar(pw_proxy_get_id(nodo_), &rechazo);
        const bool hecho =
            conexion_.esperar([&] { return idPropio_ != SPA_ID_INVALID || !rechazo.empty(); });
        conexion_.vigilar(SPA_ID_INVALID, nullptr);
        if (!rechazo.empty()) return R::fallo("PipeWire lo rechazó (" + rechazo + ")");
        if (!hecho) {
            return R::fallo(conexion_.roto() ? "se cerró la conexión con el servidor PipeWire"
                                             : "el servidor PipeWire no contesta");
        }
        registro_ = pw_core_get_registry(conexion_.nucleo(), PW_VERSION_REGISTRY, 0);
        static const pw_registry_events eventosDelRegistro = [] {
            pw_registry_events tabla{};
            tabla.version = PW_VERSION_REGISTRY_EVENTS;
            tabla.global = &Grafo::alAparecer;
            tabla.global_remove = &Grafo::alDesaparecer;
            return tabla;
        }();
        pw_registry_add_listener(registro_, &escuchaRegistro_, &eventosDelRegistro, this);
        // The objects there already, and the source's own ports.
        if (!conexion_.sincronizar()) return R::fallo("el servidor PipeWire no contesta");
        return R::exito(true);
    }

    // Removes the source, and with its ports every link into it, before the server is left.
    void destruir() {
        if (registro_ && idPropio_ != SPA_ID_INVALID && !conexion_.roto()) {
            pw_registry_destroy(registro_, idPropio_);
            conexion_.sincronizar();
        }
    }

private:
    struct Flujo {
        Grafo* grafo = nullptr;
        uint32_t id = SPA_ID_INVALID;
        uint32_t cliente = SPA_ID_INVALID;
        pw_proxy* proxy = nullptr;
        spa_hook escucha{};
        bool decidido = false;
        bool ajeno = false;
    };

    struct Puerto {
        uint32_t nodo;
        std::string canal;
        bool salida;
    };

    static void alTenerId(void* datos, uint32_t id) {
        auto* grafo = static_cast<Grafo*>(datos);
        grafo->idPropio_ = id;
        pw_thread_loop_signal(grafo->conexion_.bucle(), false);
        grafo->enlazar();
    }

    static void alAparecer(void* datos, uint32_t id, uint32_t, const char* tipo, uint32_t,
                           const spa_dict* props) {
        static_cast<Grafo*>(datos)->aparecer(id, tipo, props);
    }

    static void alDesaparecer(void* datos, uint32_t id) {
        static_cast<Grafo*>(datos)->desaparecer(id);
    }

    static void alSaberDelNodo(void* datos, const pw_node_info* info) {
        auto* flujo = static_cast<Flujo*>(datos);
        if (flujo->decidido || !info->props) return;
        flujo->grafo->decidir(*flujo, info->props);
    }

    void aparecer(uint32_t id, const char* tipo, const spa_dict* props) {
        if (std::strcmp(tipo, PW_TYPE_INTERFACE_Client) == 0) {
            // The protocol's own word on who connected: for a native client, the program
            // itself; for the PulseAudio layer's clients, the layer (they name theirs on the node).
            clientes_[id] = enteroDe(propiedad(props, PW_KEY_SEC_PID));
        } else if (std::strcmp(tipo, PW_TYPE_INTERFACE_Node) == 0) {
            const char* clase = propiedad(props, PW_KEY_MEDIA_CLASS);
            if (id == idPropio_ || !clase || std::strcmp(clase, "Stream/Output/Audio") != 0) return;
            // The process is only in the node's full properties: bound to read them.
            auto flujo = std::make_unique<Flujo>();
            flujo->grafo = this;
            flujo->id = id;
            const int cliente = enteroDe(propiedad(props, PW_KEY_CLIENT_ID));
            flujo->cliente = cliente < 0 ? SPA_ID_INVALID : static_cast<uint32_t>(cliente);
            flujo->proxy = static_cast<pw_proxy*>(
                pw_registry_bind(registro_, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
            if (!flujo->proxy) return;
            static const pw_node_events eventos = [] {
                pw_node_events tabla{};
                tabla.version = PW_VERSION_NODE_EVENTS;
                tabla.info = &Grafo::alSaberDelNodo;
                return tabla;
            }();
            pw_proxy_add_object_listener(flujo->proxy, &flujo->escucha, &eventos, flujo.get());
            flujos_[id] = std::move(flujo);
        } else if (std::strcmp(tipo, PW_TYPE_INTERFACE_Port) == 0) {
            const int nodo = enteroDe(propiedad(props, PW_KEY_NODE_ID));
            const char* direccion = propiedad(props, PW_KEY_PORT_DIRECTION);
            const char* canal = propiedad(props, PW_KEY_AUDIO_CHANNEL);
            if (nodo < 0 || !direccion) return;
            puertos_[id] = Puerto{static_cast<uint32_t>(nodo), canal ? canal : "",
                                  std::strcmp(direccion, "out") == 0};
            enlazar();
        }
    }

    void desaparecer(uint32_t id) {
        clientes_.erase(id);
        if (auto flujo = flujos_.find(id); flujo != flujos_.end()) {
            soltar(*flujo->second);
            flujos_.erase(flujo);
        }
        if (puertos_.erase(id) == 0) return;
        // The server took the port's links with it.
        for (auto enlace = enlaces_.begin(); enlace != enlaces_.end();) {
            if (enlace->first.first == id || enlace->first.second == id) {
                pw_proxy_destroy(enlace->second);
                enlace = enlaces_.erase(enlace);
            } else {
                ++enlace;
            }
        }
    }

    void decidir(Flujo& flujo, const spa_dict* props) {
        // The PulseAudio layer puts the program's process on the node; a native client's is the
        // connection's.
        int pid = enteroDe(propiedad(props, PW_KEY_APP_PROCESS_ID));
        if (pid < 0) {
            if (auto cliente = clientes_.find(flujo.cliente); cliente != clientes_.end()) {
                pid = cliente->second;
            }
        }
        flujo.decidido = true;
        // A stage of the graph (a loopback, a filter chain, echo cancelling) plays again what it
        // took from elsewhere: the streams it took are linked or left out on their own, and a
        // loopback of this very source would feed it back into itself.
        if (propiedad(props, PW_KEY_NODE_LINK_GROUP)) return;
        flujo.ajeno = !(pid > 0 && propio_ && propio_(pid));
        enlazar();
    }

    void soltar(Flujo& flujo) {
        spa_hook_remove(&flujo.escucha);
        pw_proxy_destroy(flujo.proxy);
    }

    // Links every output port of every other program's stream to the source's inputs, the ones
    // not linked yet.
    void enlazar() {
        if (idPropio_ == SPA_ID_INVALID || !registro_) return;
        std::map<std::string, uint32_t> entradas;
        for (const auto& [id, puerto] : puertos_) {
            if (puerto.nodo == idPropio_ && !puerto.salida) entradas[puerto.canal] = id;
        }
        if (entradas.empty()) return;
        for (const auto& [id, puerto] : puertos_) {
            if (!puerto.salida || puerto.nodo == idPropio_) continue;
            const auto flujo = flujos_.find(puerto.nodo);
            if (flujo == flujos_.end() || !flujo->second->decidido || !flujo->second->ajeno) {
                continue;
            }
            for (const auto& canal : entradasPara(puerto.canal)) {
                const auto entrada = entradas.find(canal);
                if (entrada == entradas.end()) continue;
                const std::pair<uint32_t, uint32_t> par{id, entrada->second};
                if (enlaces_.count(par)) continue;
                if (pw_proxy* enlace = enlazarPuertos(puerto.nodo, id, entrada->second)) {
                    enlaces_[par] = enlace;
                }
            }
        }
    }

    pw_proxy* enlazarPuertos(uint32_t nodo, uint32_t salida, uint32_t entrada) {
        pw_properties* propiedades = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
        pw_properties_setf(propiedades, PW_KEY_LINK_OUTPUT_NODE, "%u", nodo);
        pw_properties_setf(propiedades, PW_KEY_LINK_OUTPUT_PORT, "%u", salida);
        pw_properties_setf(propiedades, PW_KEY_LINK_INPUT_NODE, "%u", idPropio_);
        pw_properties_setf(propiedades, PW_KEY_LINK_INPUT_PORT, "%u", entrada);
        auto* enlace = static_cast<pw_proxy*>(
            pw_core_create_object(conexion_.nucleo(), "link-factory", PW_TYPE_INTERFACE_Link,
                                  PW_VERSION_LINK, &propiedades->dict, 0));
        pw_properties_free(propiedades);
        return enlace;
    }

    Conexion& conexion_;
    const std::function<bool(int)>& propio_;
    pw_proxy* nodo_ = nullptr;
    spa_hook escuchaNodo_{};
    uint32_t idPropio_ = SPA_ID_INVALID;
    pw_registry* registro_ = nullptr;
    spa_hook escuchaRegistro_{};
    std::map<uint32_t, int> clientes_;
    std::map<uint32_t, std::unique_ptr<Flujo>> flujos_;
    std::map<uint32_t, Puerto> puertos_;
    std::map<std::pair<uint32_t, uint32_t>, pw_proxy*> enlaces_;
};

class SonidoDePipeWire : public SonidoParaCompartir {
public:
    explicit SonidoDePipeWire(std::function<bool(int pid)> propio) : propio_(std::move(propio)) {}
    ~SonidoDePipeWire() override { cerrar(); }

    Disponibilidad disponibilidad() override {
        if (conexion_ && !rota()) return {true, ""};
        if (pipewireVisto_) return {true, ""};
        std::string error;
        if (Conexion::conectar(error)) {
            pipewireVisto_ = true;
            return {true, ""};
        }
        return {false, hayPulseAudio() ? kSoloPulseAudio : kSinPipeWire};
    }

    Resultado<std::string> abrir() override {
        using R = Resultado<std::string>;
        if (conexion_ && !rota()) return R::exito(kDescripcion);
        cerrar();
        std::string error;
        auto conexion = Conexion::conectar(error);
        if (!conexion) return R::fallo(kNoSePudo + error + ".");
        auto grafo = std::make_unique<Grafo>(*conexion, propio_);
        Resultado<bool> creado = Resultado<bool>::exito(true);
        {
            Conexion::Bloqueo bloqueo(conexion->bucle());
            creado = grafo->crear();
            if (!creado) {
                grafo->destruir();
                grafo.reset();
            }
        }
        if (!creado) return R::fallo(kNoSePudo + creado.error() + ".");
        pipewireVisto_ = true;
        conexion_ = std::move(conexion);
        grafo_ = std::move(grafo);
        return R::exito(kDescripcion);
    }

    void cerrar() override {
        if (!conexion_) return;
        {
            Conexion::Bloqueo bloqueo(conexion_->bucle());
            grafo_->destruir();
            grafo_.reset();
        }
        conexion_.reset();
    }

private:
    bool rota() {
        Conexion::Bloqueo bloqueo(conexion_->bucle());
        return conexion_->roto();
    }

    std::function<bool(int pid)> propio_;
    bool pipewireVisto_ = false;
    std::unique_ptr<Conexion> conexion_;
    std::unique_ptr<Grafo> grafo_;
};

// The parent of a process, from the fourth field of its stat line (after the name, which may
// itself hold spaces and parentheses); -1 when it is gone.
int padreDe(int pid) {
    std::ifstream archivo("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(archivo, linea)) return -1;
    const auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) return -1;
    std::istringstream resto(linea.substr(cierre + 1));
    char estado = 0;
    int padre = -1;
    if (!(resto >> estado >> padre)) return -1;
    return padre;
}

}  // namespace

bool esProcesoPropio(int pid) {
    const int yo = static_cast<int>(getpid());
    // A chain of parents ends at the first process (1) or at 0 (the kernel's own) well before this.
    for (int paso = 0; pid > 0 && paso < 4096; ++paso) {
        if (pid == yo) return true;
        if (pid == 1) return false;
        pid = padreDe(pid);
    }
    return false;
}

std::unique_ptr<SonidoParaCompartir> crearSonidoParaCompartir(std::function<bool(int pid)> propio) {
    return std::make_unique<SonidoDePipeWire>(std::move(propio));
}

}  // namespace moltrex
