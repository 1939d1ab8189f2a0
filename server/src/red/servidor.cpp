#include "red/servidor.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>

#include "nucleo/cabeceras.h"
#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

// Each open connection holds a worker while it lasts, so there are more workers than cores,
// and an idle connection is closed after 2 s: clients that poll every 5 s would otherwise keep
// their connections (and so every worker) forever, and the next client would wait for one. The
// front keeps a few idle connections of its own to the service (its upstream keepalive, each
// dropped by it after a shorter idle time than this) and sends many requests on each.
constexpr std::size_t kHilos = 64;
constexpr std::size_t kPeticionesPorConexion = 1000;
constexpr time_t kEsperaEntrePeticionesS = 2;
// Each read and each write waits at most this long. The library counts it per read: a head or
// body that trickles in is bounded in time by the front (client_header_timeout), not here.
constexpr auto kEsperaDeLectura = std::chrono::seconds(5);
constexpr auto kEsperaDeEscritura = std::chrono::seconds(5);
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
    http_.set_read_timeout(kEsperaDeLectura);
    http_.set_write_timeout(kEsperaDeEscritura);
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
    // refused before the library reads it. A short one may be left unread (0.11 reads bodies only
    // for methods that usually carry one) and would then be taken for the next request: the
    // answer asks the client to close the connection (see the post-routing handler). The front
    // sends no body to the service at all.
    http_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const auto largo = largoDeclarado(req);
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
        const auto origen = req.get_header_value("Origin");
        // The library fills in the peer's address once it has read the whole head: without it,
        // the answer is one the library gave by itself (a request line or a header it refused),
        // and what follows on the connection cannot be trusted to start a request; nor can what
        // follows a body the service did not read. The library keeps its side open (its public
        // interface closes nothing after an answer); the client is told to close its own.
        if (req.remote_addr.empty() || largoDeclarado(req) != std::size_t{0}) {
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
    // The socket the library binds is also kept, to listen on it with a longer queue (enlazar).
    http_.set_socket_options([this](socket_t socket) {
        int si = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        escucha_ = socket;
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

bool Servidor::enlazar(const std::string& direccion, int puerto) {
    return http_.bind_to_port(direccion, puerto) && escucha_ != INVALID_SOCKET &&
           ::listen(escucha_, SOMAXCONN) == 0;
}

bool Servidor::atender() { return http_.listen_after_bind(); }

void Servidor::detener() { http_.stop(); }

}  // namespace moltrex::servicio
