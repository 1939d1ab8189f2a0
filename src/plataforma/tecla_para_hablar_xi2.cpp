// Qt's headers go first: Xlib's macros (Bool, Status...) would break them.
#include <QSocketNotifier>
#include <QTimer>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// clang-format on
#include <array>
#include <map>
#include <set>

#include "tecla_para_hablar_xi2.h"
#include "teclas_vigiladas.h"
#include "teclas_virtuales.h"
#include "teclas_x11.h"

namespace moltrex {

namespace {

// Keeps the set of key codes held down, fed by raw events from its own X connection, and reports
// only when the answer to "are all followed keys held" changes. The notifier wakes atender, which
// updates the set; seguir replaces the followed keys and rebuilds the set from a snapshot.
class TeclaParaHablarXi2X11 : public TeclaParaHablarXi2 {
public:
    TeclaParaHablarXi2X11(Display* pantalla, int opcode, Cambio cambio)
        : pantalla_(pantalla), opcode_(opcode), cambio_(std::move(cambio)) {
        aviso_ =
            std::make_unique<QSocketNotifier>(ConnectionNumber(pantalla_), QSocketNotifier::Read);
        QObject::connect(aviso_.get(), &QSocketNotifier::activated, [this] { atender(); });
    }

    ~TeclaParaHablarXi2X11() override {
        // The notifier watches the connection's socket, so it goes before the connection is
        // closed. It is also the context of the timer set in seguir, so a pending call is dropped
        // with it.
        aviso_.reset();
        XCloseDisplay(pantalla_);
    }

    TeclaParaHablarXi2X11(const TeclaParaHablarXi2X11&) = delete;
    TeclaParaHablarXi2X11& operator=(const TeclaParaHablarXi2X11&) = delete;

    void seguir(const std::vector<std::int32_t>& teclas) override {
        codigosX_.clear();
        for (const std::int32_t tecla : teclas) {
            const auto codigos = codigosDeTecla(pantalla_, codigoDeTeclaVirtual(tecla));
            codigosX_[tecla] = std::set<KeyCode>(codigos.begin(), codigos.end());
        }
        // Selecting comes before the snapshot: a key pressed between the two still arrives as an
        // event, and applying it again to a set changes nothing.
        seleccionar(!teclas.empty());
        abajo_.clear();
        if (!teclas.empty()) {
            // A key already held when the watch starts sends no press: its state is read once.
            std::array<char, 32> mapa{};
            XQueryKeymap(pantalla_, mapa.data());
            for (int tecla = 0; tecla < 256; ++tecla) {
                // The map holds one bit per key code: code 65 is bit 1 of byte 8.
                if ((mapa[static_cast<std::size_t>(tecla / 8)] & (1 << (tecla % 8))) != 0) {
                    abajo_.insert(static_cast<KeyCode>(tecla));
                }
            }
        }
        teclas_ = teclas;
        anunciar();
        // Events the query left in Xlib's queue do not make the socket readable again.
        QTimer::singleShot(0, aviso_.get(), [this] { atender(); });
    }

private:
    void seleccionar(bool escuchar) {
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        if (escuchar) {
            XISetMask(bits.data(), XI_RawKeyPress);
            XISetMask(bits.data(), XI_RawKeyRelease);
        }
        // The X server delivers raw events only to root windows. With no bits set, the same
        // request cancels the selection.
        XIEventMask mascara{};
        mascara.deviceid = XIAllMasterDevices;
        mascara.mask_len = static_cast<int>(bits.size());
        mascara.mask = bits.data();
        XISelectEvents(pantalla_, DefaultRootWindow(pantalla_), &mascara, 1);
        // The request only sits in Xlib's output buffer until flushed.
        XFlush(pantalla_);
    }

    void atender() {
        // One wake-up may cover several events, so the queue is emptied before the state is
        // announced.
        while (XPending(pantalla_) > 0) {
            XEvent evento;
            XNextEvent(pantalla_, &evento);
            XGenericEventCookie* galleta = &evento.xcookie;
            // Data is fetched only for this extension's events, and skipping here leaves nothing
            // to free; past this point XFreeEventData must run.
            if (galleta->type != GenericEvent || galleta->extension != opcode_ ||
                XGetEventData(pantalla_, galleta) == 0) {
                continue;
            }
            const auto* crudo = static_cast<const XIRawEvent*>(galleta->data);
            const auto tecla = static_cast<KeyCode>(crudo->detail);
            if (galleta->evtype == XI_RawKeyPress) abajo_.insert(tecla);
            if (galleta->evtype == XI_RawKeyRelease) abajo_.erase(tecla);
            XFreeEventData(pantalla_, galleta);
        }
        anunciar();
    }

    void anunciar() {
        const bool ahora = todasAbajo(teclas_, [this](std::int32_t tecla) {
            const auto it = codigosX_.find(tecla);
            if (it == codigosX_.end()) return false;
            // One followed key may map to several key codes; any of them held is enough.
            for (const KeyCode codigo : it->second) {
                if (abajo_.count(codigo) != 0) return true;
            }
            return false;
        });
        if (ahora == anunciado_) return;
        // Stored before the call, so a callback that calls seguir again compares against the new
        // state.
        anunciado_ = ahora;
        cambio_(ahora);
    }

    Display* pantalla_;
    int opcode_;
    Cambio cambio_;
    std::unique_ptr<QSocketNotifier> aviso_;
    std::vector<std::int32_t> teclas_;
    std::map<std::int32_t, std::set<KeyCode>> codigosX_;
    std::set<KeyCode> abajo_;
    bool anunciado_ = false;
};

}  // namespace

std::unique_ptr<TeclaParaHablarXi2> TeclaParaHablarXi2::crear(Cambio cambio) {
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) return nullptr;
    int opcode = 0;
    int evento = 0;
    int error = 0;
    // Goes in as the version this client wants and comes back as the one the server agrees to: 2.0
    // is turned down, 2.1 passes.
    int mayor = 2;
    int menor = 1;
    if (XQueryExtension(pantalla, "XInputExtension", &opcode, &evento, &error) == 0 ||
        XIQueryVersion(pantalla, &mayor, &menor) != Success || mayor < 2 ||
        (mayor == 2 && menor < 1)) {
        XCloseDisplay(pantalla);
        return nullptr;
    }
    // The object takes over the connection and closes it in its destructor.
    return std::make_unique<TeclaParaHablarXi2X11>(pantalla, opcode, std::move(cambio));
}

}  // namespace moltrex
