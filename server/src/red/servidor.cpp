#include "red/servidor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>

#include "nucleo/cabeceras.h"
#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

// Each open connection holds a worker while it lasts, so there are more workers than cores,
// and an idle connection is closed after 2 s: clients that poll every 5 s would otherwise keep
// their connections (and so every worker) forever, and the next client would wait for one.
constexpr std::size_t kHilos = 64;
constexpr std::size_t kPeticionesPorConexion = 100;
constexpr time_t kEsperaEntrePeticionesS = 2;
// A request (head and body) has this long to arrive once its first byte has, and each read
// waits at most this long: a client that sends a header line every few seconds does not keep a
// worker for longer.
constexpr auto kPlazoPeticion = std::chrono::seconds(5);
// The head: at most this many bytes, whatever the number of header lines.
constexpr std::size_t kMaximoPeticion = 64 * 1024;
// The service takes no bodies: a request that declares more than this is refused unread.
constexpr std::size_t kMaximoCuerpo = 1024;
constexpr std::string_view kTexto = "text/plain; charset=utf-8";

void responder(httplib::Response& res, const Respuesta& respuesta) {
    res.status = respuesta.estado;
    res.set_content(respuesta.cuerpo, respuesta.tipo.c_str());
    for (const auto& [nombre, valor] : respuesta.cabeceras) {
        res.headers.erase(nombre);
        res.set_header(nombre, valor);
    }
}

// Every value of the header `nombre`. Their order is not kept: 0.18 holds the headers in an
// unordered multimap; the callers only tell one value from several.
std::vector<std::string> valores(const httplib::Request& req, const char* nombre) {
    std::vector<std::string> todos;
    const auto [desde, hasta] = req.headers.equal_range(nombre);
    for (auto it = desde; it != hasta; ++it) todos.push_back(it->second);
    return todos;
}

// The declared body length: 0 without one, nothing when it cannot be told in advance (chunked)
// or is not a number.
std::optional<std::size_t> largoDeclarado(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding") || req.get_header_value_count("Content-Length") > 1) {
        return std::nullopt;
    }
    if (!req.has_header("Content-Length")) return 0;
    const auto texto = req.get_header_value("Content-Length");
    std::size_t largo = 0;
    const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), largo);
    if (ec != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
    return largo;
}

// One client connection as the library's stream: reads through a buffer of its own and keeps
// what arrived since the current request began, up to kMaximoCrudo bytes.
class Conexion final : public httplib::Stream {
public:
    static constexpr std::size_t kMaximoCrudo = 64 * 1024;

    Conexion(socket_t socket, std::chrono::microseconds lectura,
             std::chrono::microseconds escritura)
        : socket_(socket), lectura_(lectura), escritura_(escritura) {}

    bool is_readable() const override {
        return pendientes() > 0 || esperar(POLLIN, esperaDeLectura());
    }

    bool is_writable() const override { return esperar(POLLOUT, escritura_) && viva(); }

    ssize_t read(char* destino, std::size_t largo) override {
        if (entregados_ >= kMaximoPeticion) return -1;
        if (pendientes() == 0) {
            const auto espera = esperaDeLectura();
            if (espera.count() <= 0 || !esperar(POLLIN, espera)) return -1;
            ssize_t leidos = 0;
            do {
                leidos = recv(socket_, bufer_.data(), bufer_.size(), 0);
            } while (leidos < 0 && errno == EINTR);
            if (leidos <= 0) return leidos;
            inicio_ = 0;
            fin_ = static_cast<std::size_t>(leidos);
            anotar(0);
        }
        const auto n = std::min({largo, pendientes(), kMaximoPeticion - entregados_});
        std::memcpy(destino, bufer_.data() + inicio_, n);
        inicio_ += n;
        entregados_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* origen, std::size_t largo) override {
        if (!is_writable()) return -1;
        ssize_t escritos = 0;
        do {
            escritos = send(socket_, origen, largo, MSG_NOSIGNAL);
        } while (escritos < 0 && errno == EINTR);
        return escritos;
    }

    void get_remote_ip_and_port(std::string& ip, int& puerto) const override {
        direccion(getpeername, ip, puerto);
    }
    void get_local_ip_and_port(std::string& ip, int& puerto) const override {
        direccion(getsockname, ip, puerto);
    }
    socket_t socket() const override { return socket_; }

    // Waits up to `espera` for the next request; gives up early once `escucha` is closed.
    bool esperarPeticion(std::chrono::seconds espera, const std::atomic<socket_t>& escucha) const {
        if (pendientes() > 0) return true;
        const auto limite = std::chrono::steady_clock::now() + espera;
        while (escucha != INVALID_SOCKET) {
            const auto falta = std::chrono::duration_cast<std::chrono::microseconds>(
                limite - std::chrono::steady_clock::now());
            if (falta.count() <= 0) return false;
            // In slices, so that stopping the server does not wait for idle clients.
            if (esperar(POLLIN, std::min(falta, std::chrono::microseconds(100'000)))) return true;
        }
        return false;
    }

    // A new request starts with the bytes already read and not yet handed out.
    void empezarPeticion() {
        crudo_.clear();
        anotar(inicio_);
        cerrar_ = false;
        entregados_ = 0;
        plazo_ = std::chrono::steady_clock::now() + kPlazoPeticion;
    }
    std::string_view crudo() const { return crudo_; }

    void cerrarTrasResponder() { cerrar_ = true; }
    bool hayQueCerrar() const { return cerrar_; }

private:
    std::size_t pendientes() const { return fin_ - inicio_; }

    std::chrono::microseconds esperaDeLectura() const {
        return std::min(lectura_, std::chrono::duration_cast<std::chrono::microseconds>(
                                      plazo_ - std::chrono::steady_clock::now()));
    }

    void anotar(std::size_t desde) {
        const auto cabe = kMaximoCrudo - std::min(kMaximoCrudo, crudo_.size());
        crudo_.append(bufer_.data() + desde, std::min(cabe, fin_ - desde));
    }

    bool esperar(short evento, std::chrono::microseconds espera) const {
        pollfd pfd{socket_, evento, 0};
        const auto ms = static_cast<int>(std::max<std::int64_t>(0, (espera.count() + 999) / 1000));
        int listo = 0;
        do {
            listo = poll(&pfd, 1, ms);
        } while (listo < 0 && errno == EINTR);
        return listo > 0;
    }

    // False once the peer has closed its side and nothing is left to read.
    bool viva() const {
        if (pendientes() > 0) return true;
        pollfd pfd{socket_, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) return true;
        char byte = 0;
        return recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }

    template <typename Consulta>
    void direccion(Consulta consulta, std::string& ip, int& puerto) const {
        sockaddr_storage dir{};
        socklen_t largo = sizeof dir;
        if (consulta(socket_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return;
        std::array<char, INET6_ADDRSTRLEN> texto{};
        if (dir.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&dir);
            inet_ntop(AF_INET, &v4->sin_addr, texto.data(), texto.size());
            puerto = ntohs(v4->sin_port);
        } else if (dir.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&dir);
            inet_ntop(AF_INET6, &v6->sin6_addr, texto.data(), texto.size());
            puerto = ntohs(v6->sin6_port);
        }
        ip = texto.data();
    }

    const socket_t socket_;
    const std::chrono::microseconds lectura_;
    const std::chrono::microseconds escritura_;
    std::array<char, 4096> bufer_{};
    std::size_t inicio_ = 0;
    std::size_t fin_ = 0;
    std::string crudo_;
    bool cerrar_ = false;
    std::size_t entregados_ = 0;  // bytes of the current request handed to the library
    std::chrono::steady_clock::time_point plazo_ =
        std::chrono::steady_clock::now() + kPlazoPeticion;
};

// The connection whose request this worker thread is serving, for the handlers.
thread_local Conexion* conexionEnCurso = nullptr;

std::string_view consultaDe(const httplib::Request& req) {
    const std::string_view destino = req.target;
    const auto interrogacion = destino.find('?');
    return interrogacion == std::string_view::npos ? std::string_view{}
                                                   : destino.substr(interrogacion + 1);
}

}  // namespace

Servidor::Servidor(
    Servicio& servicio, Portero& portero, std::vector<std::string> origenes,
    std::vector<std::string> frentes, std::optional<std::string> secretoDelFrente,
    std::function<bool(std::string_view, const std::vector<std::string>&)> admitirEnLiveKit)
    : servicio_(servicio),
      portero_(portero),
      origenes_(std::move(origenes)),
      frentes_(std::move(frentes)),
      secretoDelFrente_(std::move(secretoDelFrente)) {
    // httplib owns and deletes the queue it gets from this factory.
    http_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(kHilos).release(); };
    http_.set_keep_alive_max_count(kPeticionesPorConexion);
    http_.set_keep_alive_timeout(kEsperaEntrePeticionesS);
    http_.set_read_timeout(kPlazoPeticion);
    http_.set_payload_max_length(kMaximoCuerpo);
    http_.set_tcp_nodelay(true);

    http_.Get("/sesiones", [this](const httplib::Request& req, httplib::Response& res) {
        atenderConClave(req, res, [this](const Resumen&) { return servicio_.sesiones(); });
    });
    http_.Get("/token", [this](const httplib::Request& req, httplib::Response& res) {
        atenderConClave(req, res, [this, &req](const Resumen& clave) {
            return servicio_.token(consultaDe(req), clave);
        });
    });
    // The front's check before LiveKit's signalling (nginx auth_request): the request's target
    // in X-Moltrex-Uri, its Authorization headers as the client sent them. Only the status
    // counts; no key of the group is needed (the token is the credential here).
    http_.Get("/admision", [admitir = std::move(admitirEnLiveKit)](const httplib::Request& req,
                                                                   httplib::Response& res) {
        const auto uris = valores(req, "X-Moltrex-Uri");
        const bool admitida =
            uris.size() == 1 && admitir(uris.front(), valores(req, "Authorization"));
        res.status = admitida ? 204 : 401;
        res.set_header("Cache-Control", "no-store");
    });

    // The page's preflight before it sends the key: not key-checked, and nothing for an origin
    // that is not allowed (the browser then sends nothing).
    const auto previa = [this](const httplib::Request& req, httplib::Response& res) {
        res.status = 204;
        if (permitido(req.get_header_value("Origin"))) {
            res.set_header("Access-Control-Allow-Methods", "GET");
            res.set_header("Access-Control-Allow-Headers", "Authorization");
            res.set_header("Access-Control-Max-Age", "600");
        }
    };
    http_.Options("/sesiones", previa);
    http_.Options("/token", previa);

    // Bodies are never taken: one that is declared too long, or whose length is not declared, is
    // refused before the library reads it; a short one that the library leaves unread (it reads
    // bodies only for methods that usually carry one) would be taken for the next request, so the
    // connection is closed after the answer.
    http_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const auto largo = largoDeclarado(req);
        if (largo == std::size_t{0}) return httplib::Server::HandlerResponse::Unhandled;
        if (conexionEnCurso != nullptr) conexionEnCurso->cerrarTrasResponder();
        if (largo && *largo <= kMaximoCuerpo) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 413;
        res.set_content(std::string(mensajes::kPeticionGrande), std::string(kTexto).c_str());
        return httplib::Server::HandlerResponse::Handled;
    });

    http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            res.set_content(std::string(mensajes::mensajeDeEstado(res.status)),
                            std::string(kTexto).c_str());
        }
    });
    http_.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << req.method << " " << req.path << ": " << e.what() << "\n";
            } catch (...) {
                std::cerr << req.method << " " << req.path << ": excepción desconocida\n";
            }
            res.status = 500;
            res.set_content(std::string(mensajes::kErrorInterno), std::string(kTexto).c_str());
        });

    // Every answer, errors included: the document must be able to read the error text.
    http_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Vary", "Origin");
        auto origen = req.get_header_value("Origin");
        // The library fills in the peer's address once it has read the whole head: without it,
        // the answer is one the library gave by itself (a request line or a header it refused),
        // its Origin is found in the raw head, and what follows on the connection cannot be
        // trusted to start a request.
        if (req.remote_addr.empty() && conexionEnCurso != nullptr) {
            if (origen.empty()) {
                origen = cabeceraEnCrudo(conexionEnCurso->crudo(), "Origin").value_or("");
            }
            conexionEnCurso->cerrarTrasResponder();
        }
        if (conexionEnCurso != nullptr && conexionEnCurso->hayQueCerrar()) {
            res.headers.erase("Keep-Alive");
            res.headers.erase("Connection");
            res.set_header("Connection", "close");
        }
        if (permitido(origen)) {
            res.set_header("Access-Control-Allow-Origin", origen);
            // The page reads the wait of a 429.
            res.set_header("Access-Control-Expose-Headers", "Retry-After");
        }
    });

    // Plain SO_REUSEADDR: a restart binds again over connections still in TIME_WAIT, and a
    // second instance on the same port fails instead of silently sharing it (the library's
    // default on Linux is SO_REUSEPORT alone, which does the opposite of both).
    http_.set_socket_options([](socket_t socket) {
        int si = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    });

    // Path and status only: queries carry names, answers carry tokens.
    http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const auto peticion =
            req.path.empty() ? std::string("(petición ilegible)") : req.method + " " + req.path;
        const auto linea = peticion + " " + std::to_string(res.status) + "\n";
        static std::mutex mutex;
        std::lock_guard guard(mutex);
        std::cerr << linea;
    });
}

bool Servidor::permitido(const std::string& origen) const {
    return !origen.empty() &&
           std::find(origenes_.begin(), origenes_.end(), origen) != origenes_.end();
}

void Servidor::atenderConClave(const httplib::Request& req, httplib::Response& res,
                               const std::function<Respuesta(const Resumen&)>& atender) {
    const auto cliente = direccionDelCliente(req.remote_addr, valores(req, "X-Real-IP"), frentes_,
                                             valores(req, std::string(kCabeceraDelFrente).c_str()),
                                             secretoDelFrente_);
    const auto admision = portero_.admitir(valores(req, "Authorization"), cliente);
    responder(res, admision.rechazo ? *admision.rechazo : atender(admision.clave));
    // Neither a token nor the list of who is online, nor a refusal, is kept by any cache.
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-store");
}

bool ServidorHttp::process_and_close_socket(socket_t socket) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    Conexion conexion(socket, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                      seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    bool atendida = false;
    for (auto restantes = keep_alive_max_count_;
         restantes > 0 && conexion.esperarPeticion(seconds(keep_alive_timeout_sec_), svr_sock_);
         --restantes) {
        conexion.empezarPeticion();
        conexionEnCurso = &conexion;
        bool cerradaPorElCliente = false;
        atendida = procesarPeticion(conexion, restantes == 1, cerradaPorElCliente);
        conexionEnCurso = nullptr;
        if (!atendida || cerradaPorElCliente || conexion.hayQueCerrar()) break;
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
    return atendida;
}

bool ServidorHttp::ampliarCola() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

bool Servidor::enlazar(const std::string& direccion, int puerto) {
    return http_.bind_to_port(direccion, puerto) && http_.ampliarCola();
}

bool Servidor::atender() { return http_.listen_after_bind(); }

void Servidor::detener() { http_.stop(); }

}  // namespace moltrex::servicio
