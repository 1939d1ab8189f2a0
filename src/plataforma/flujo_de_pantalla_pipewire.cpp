/*
 * Receives a PipeWire video stream and hands out its frames as views of the mapped buffers,
 * without copying them here. conectar starts a thread loop and, holding its lock, connects the
 * core and the stream. The format event then settles size and pixel order, and until that happens
 * entregar drops what alProcesar gives it. An error, or a disconnection after streaming began,
 * goes to terminar, which reports the end once.
 */
#include <pipewire/pipewire.h>
#include <spa/buffer/buffer.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "flujo_de_pantalla.h"
#include "formatos_de_pipewire.h"

namespace moltrex {

namespace {

// A screen's alpha means nothing (Mutter leaves it 0 in its BGRA frames, which would draw as
// transparent black): every order goes as its opaque form.
std::optional<FormatoDePixeles> formatoDe(std::uint32_t orden) {
    switch (orden) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return FormatoDePixeles::bgrx;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return FormatoDePixeles::rgbx;
        default:
            // With no known order formato_ stays empty, and entregar drops the frames.
            return std::nullopt;
    }
}

// Several streams may be opened in one process, even from different threads; the library is
// initialised by the first.
void iniciarPipeWire() {
    static std::once_flag una;
    std::call_once(una, [] { pw_init(nullptr, nullptr); });
}

class FlujoDePipeWire : public FlujoDePantalla {
public:
    FlujoDePipeWire(Quiere quiere, Imagen imagen, Fin fin)
        : quiere_(std::move(quiere)), imagen_(std::move(imagen)), fin_(std::move(fin)) {}

    // Stopping the loop waits for its thread, so no frame is being handled there while the rest is
    // taken down in reverse order of creation. It must not run on the loop's own thread, which
    // would wait for itself. Handles still null after a failed conectar are skipped.
    ~FlujoDePipeWire() override {
        if (bucle_ != nullptr) pw_thread_loop_stop(bucle_);
        if (flujo_ != nullptr) pw_stream_destroy(flujo_);
        if (nucleo_ != nullptr) pw_core_disconnect(nucleo_);
        if (contexto_ != nullptr) pw_context_destroy(contexto_);
        if (bucle_ != nullptr) pw_thread_loop_destroy(bucle_);
    }

    Resultado<bool> conectar(int conexion, std::uint32_t nodo) {
        using R = Resultado<bool>;
        iniciarPipeWire();
        bucle_ = pw_thread_loop_new("moltrex-pantalla", nullptr);
        if (bucle_ == nullptr) {
            // The descriptor belongs to this object from the call on. Until pw_context_connect_fd
            // receives it, each early return has to close it.
            close(conexion);
            return R::fallo("No se pudo preparar PipeWire para la pantalla.");
        }
        contexto_ = pw_context_new(pw_thread_loop_get_loop(bucle_), nullptr, 0);
        if (contexto_ == nullptr) {
            close(conexion);
            return R::fallo("No se pudo preparar PipeWire para la pantalla.");
        }
        if (pw_thread_loop_start(bucle_) < 0) {
            close(conexion);
            return R::fallo("No se pudo preparar PipeWire para la pantalla.");
        }
        // The loop's thread is already running, and PipeWire's objects may be touched from another
        // thread only with this lock held.
        pw_thread_loop_lock(bucle_);
        const auto resultado = conectarConElBucle(conexion, nodo);
        pw_thread_loop_unlock(bucle_);
        return resultado;
    }

private:
    Resultado<bool> conectarConElBucle(int conexion, std::uint32_t nodo) {
        using R = Resultado<bool>;
        // The context takes the descriptor, whatever comes of it.
        nucleo_ = pw_context_connect_fd(contexto_, conexion, nullptr, 0);
        if (nucleo_ == nullptr) {
            return R::fallo("No se pudo conectar con PipeWire para recibir la pantalla.");
        }
        flujo_ = pw_stream_new(nucleo_, "moltrex-pantalla",
                               pw_properties_new(PW_KEY_NODE_NAME, "moltrex-pantalla",
                                                 PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (flujo_ == nullptr) {
            return R::fallo("No se pudo abrir el flujo de la pantalla en PipeWire.");
        }
        // Listening starts before connecting, so that no state or format event is missed.
        pw_stream_add_listener(flujo_, &oyente_, &kEventos, this);
        // Storage for the format pod, which has to last until pw_stream_connect returns.
        std::array<std::uint8_t, 1024> memoria{};
        const spa_pod* parametros[] = {
            moltrex_formatos_de_pantalla(memoria.data(), memoria.size())};
        // AUTOCONNECT has the stream linked to the node, and MAP_BUFFERS maps the frames' memory,
        // which entregar reads through dato.data.
        const int conectado = pw_stream_connect(
            flujo_, PW_DIRECTION_INPUT, nodo,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            parametros, 1);
        if (conectado < 0) {
            return R::fallo("No se pudo abrir el flujo de la pantalla en PipeWire.");
        }
        return R::exito(true);
    }

    static void alCambiarEstado(void* datos, pw_stream_state, pw_stream_state estado,
                                const char* error) {
        auto* self = static_cast<FlujoDePipeWire*>(datos);
        if (estado == PW_STREAM_STATE_ERROR) {
            self->terminar(std::string("La pantalla dejó de llegar: ") +
                           (error != nullptr ? error : "error de PipeWire"));
        } else if (estado == PW_STREAM_STATE_UNCONNECTED && self->empezado_) {
            // A stream is also unconnected before it starts, so this state means an end only once
            // frames have been flowing.
            self->terminar("El escritorio dejó de compartir la pantalla.");
        } else if (estado == PW_STREAM_STATE_STREAMING) {
            self->empezado_ = true;
        }
    }

    static void alCambiarParametro(void* datos, std::uint32_t id, const spa_pod* parametro) {
        auto* self = static_cast<FlujoDePipeWire*>(datos);
        // Other parameters, and a null one that clears the format, are passed over.
        if (id != SPA_PARAM_Format || parametro == nullptr) return;
        std::uint32_t orden = 0;
        if (moltrex_leer_formato_de_pantalla(parametro, &orden, &self->ancho_, &self->alto_) != 0) {
            return;
        }
        self->formato_ = formatoDe(orden);
        // Both pods go in the same update, so each needs its own storage until that call returns.
        std::array<std::uint8_t, 256> memoria{};
        std::array<std::uint8_t, 256> otra{};
        const spa_pod* parametros[] = {moltrex_buferes_de_pantalla(memoria.data(), memoria.size()),
                                       moltrex_recorte_de_pantalla(otra.data(), otra.size())};
        pw_stream_update_params(self->flujo_, parametros, 2);
    }

    static void alProcesar(void* datos) {
        auto* self = static_cast<FlujoDePipeWire*>(datos);
        // Only the newest frame matters: the older ones queued go back at once.
        pw_buffer* ultimo = nullptr;
        // With A, B and C waiting, A and B go back unread and C is delivered.
        while (pw_buffer* bufer = pw_stream_dequeue_buffer(self->flujo_)) {
            if (ultimo != nullptr) pw_stream_queue_buffer(self->flujo_, ultimo);
            ultimo = bufer;
        }
        if (ultimo == nullptr) return;
        // The view handed out points into this buffer, which goes back to PipeWire right after.
        // The image callback must therefore finish with the pixels, or copy them, before it
        // returns.
        self->entregar(*ultimo->buffer);
        pw_stream_queue_buffer(self->flujo_, ultimo);
    }

    void entregar(const spa_buffer& bufer) {
        // quiere_ is asked last, only when there is a known format and a buffer with data.
        if (!formato_ || bufer.n_datas < 1 || !quiere_()) return;
        const spa_data& dato = bufer.datas[0];
        if (dato.data == nullptr || dato.chunk == nullptr || dato.chunk->size == 0) return;
        // A corrupted frame is dropped, not shown.
        if ((dato.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return;
        // Without a positive stride the rows are taken as packed at 4 bytes per pixel: a width of
        // 1920 gives 7680.
        const auto paso = static_cast<std::uint32_t>(
            dato.chunk->stride > 0 ? dato.chunk->stride : static_cast<std::int32_t>(ancho_ * 4));
        // Keeps the view inside the mapped memory. With maxsize 1000, offset 1200 and size 900, it
        // starts at 200 and is cut to 800 bytes.
        const std::size_t desde = dato.chunk->offset % dato.maxsize;
        const std::size_t tamano = std::min<std::size_t>(dato.chunk->size, dato.maxsize - desde);
        const VistaDeImagen entera{
            ancho_, alto_, paso, *formato_, static_cast<const std::uint8_t*>(dato.data) + desde,
            tamano};
        // A window's stream: the window is the buffer's crop region.
        const auto* recorte = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(&bufer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        // A negative position would turn into a huge number in the casts below. Without a usable
        // region the whole frame is delivered.
        if (recorte != nullptr && spa_meta_region_is_valid(recorte) &&
            recorte->region.position.x >= 0 && recorte->region.position.y >= 0) {
            imagen_(recortar(entera, static_cast<std::uint32_t>(recorte->region.position.x),
                             static_cast<std::uint32_t>(recorte->region.position.y),
                             recorte->region.size.width, recorte->region.size.height));
        } else {
            imagen_(entera);
        }
    }

    void terminar(const std::string& motivo) {
        // An error may be followed by a disconnection; exchange lets only the first reason through
        // to fin_.
        if (terminado_.exchange(true)) return;
        fin_(motivo);
    }

    // PipeWire keeps a pointer to this table rather than a copy, so it has to outlive the stream,
    // as a static does.
    static constexpr pw_stream_events kEventos = {
        .version = PW_VERSION_STREAM_EVENTS,
        .destroy = nullptr,
        .state_changed = &FlujoDePipeWire::alCambiarEstado,
        .control_info = nullptr,
        .io_changed = nullptr,
        .param_changed = &FlujoDePipeWire::alCambiarParametro,
        .add_buffer = nullptr,
        .remove_buffer = nullptr,
        .process = &FlujoDePipeWire::alProcesar,
        .drained = nullptr,
        .command = nullptr,
        .trigger_done = nullptr,
    };

    Quiere quiere_;
    Imagen imagen_;
    Fin fin_;
    pw_thread_loop* bucle_ = nullptr;
    pw_context* contexto_ = nullptr;
    pw_core* nucleo_ = nullptr;
    pw_stream* flujo_ = nullptr;
    // Linked into the stream's list of listeners, so it must stay at this address until the stream
    // is destroyed, which the destructor does before the members go.
    spa_hook oyente_{};
    std::uint32_t ancho_ = 0;
    std::uint32_t alto_ = 0;
    std::optional<FormatoDePixeles> formato_;
    bool empezado_ = false;
    std::atomic<bool> terminado_{false};
};

}  // namespace

Resultado<std::unique_ptr<FlujoDePantalla>> FlujoDePantalla::abrir(int conexion, std::uint32_t nodo,
                                                                   Quiere quiere, Imagen imagen,
                                                                   Fin fin) {
    using R = Resultado<std::unique_ptr<FlujoDePantalla>>;
    auto flujo =
        std::make_unique<FlujoDePipeWire>(std::move(quiere), std::move(imagen), std::move(fin));
    auto conectado = flujo->conectar(conexion, nodo);
    // Leaving here destroys flujo, whose destructor undoes the steps conectar had reached.
    if (!conectado) return R::fallo(conectado.error());
    return R::exito(std::move(flujo));
}

}  // namespace moltrex
