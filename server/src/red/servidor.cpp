#include "red/servidor.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>

#include "nucleo/mensajes.h"

namespace moltrex::servicio {

namespace {

// Each open connection holds a worker while it lasts, so there are more workers than cores,
// and an idle connection is closed after 2 s: clients that poll every 5 s would otherwise keep
// their connections (and so every worker) forever, and the next client would wait for one.
constexpr std::size_t kHilos = 64;
constexpr std::size_t kPeticionesPorConexion = 100;
constexpr time_t kEsperaEntrePeticionesS = 2;
constexpr std::string_view kTexto = "text/plain; charset=utf-8";

void responder(httplib::Response& res, const Respuesta& respuesta) {
    res.status = respuesta.estado;
    res.set_content(respuesta.cuerpo, respuesta.tipo.c_str());
}

std::string_view consultaDe(const httplib::Request& req) {
    const std::string_view destino = req.target;
    const auto interrogacion = destino.find('?');
    return interrogacion == std::string_view::npos ? std::string_view{}
                                                   : destino.substr(interrogacion + 1);
}

}  // namespace

Servidor::Servidor(Servicio& servicio, std::vector<std::string> origenes)
    : servicio_(servicio), origenes_(std::move(origenes)) {
    // httplib owns and deletes the queue it gets from this factory.
    http_.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(kHilos).release(); };
    http_.set_keep_alive_max_count(kPeticionesPorConexion);
    http_.set_keep_alive_timeout(kEsperaEntrePeticionesS);
    http_.set_tcp_nodelay(true);

    http_.Get("/sesiones", [this](const httplib::Request&, httplib::Response& res) {
        responder(res, servicio_.sesiones());
    });
    http_.Get("/token", [this](const httplib::Request& req, httplib::Response& res) {
        responder(res, servicio_.token(consultaDe(req)));
        res.set_header("Cache-Control", "no-store");
    });

    http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const auto mensaje =
                res.status == 404 ? mensajes::kRutaDesconocida : mensajes::kErrorInterno;
            res.set_content(std::string(mensaje), std::string(kTexto).c_str());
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
        if (!origen.empty() &&
            std::find(origenes_.begin(), origenes_.end(), origen) != origenes_.end()) {
            res.set_header("Access-Control-Allow-Origin", origen);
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
        const auto linea = req.method + " " + req.path + " " + std::to_string(res.status) + "\n";
        static std::mutex mutex;
        std::lock_guard guard(mutex);
        std::cerr << linea;
    });
}

bool Servidor::enlazar(const std::string& direccion, int puerto) {
    return http_.bind_to_port(direccion, puerto);
}

bool Servidor::atender() { return http_.listen_after_bind(); }

void Servidor::detener() { http_.stop(); }

}  // namespace moltrex::servicio
