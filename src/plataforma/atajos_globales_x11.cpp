// Qt's headers go first: Xlib's macros (Bool, Status...) would break them.
#include <QSocketNotifier>
#include <QTimer>
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on
#include <array>
#include <map>
#include <vector>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "formas_de_atajos_linux.h"
#include "tecla_para_hablar_xi2.h"
#include "teclas_x11.h"

namespace moltrex {

namespace {

// Xlib reports a refused grab through its error handler, later; the handler notes the code
// while a registration waits for the server's answer.
int ultimoError = 0;
// Xlib ignores the value returned here. While this handler is installed, an X error is only noted
// instead of ending the process as the default handler would, and a later error overwrites an
// earlier one.
int anotarError(Display*, XErrorEvent* error) {
    ultimoError = error->error_code;
    return 0;
}

// One key code with its modifiers. A shortcut has several of these when its key sits on more than
// one code of the keyboard. The mask carries no lock bits: agarrar adds them.
struct Agarre {
    KeyCode tecla;
    unsigned int modificadores;
    // The last state told for this grab, so that atender tells each change once.
    bool pulsado = false;
};

// Grabs shortcuts on the root window over a connection of its own. The socket notifier wakes
// atender, which matches key events against agarres_ and calls aviso_ with the shortcut's text.
// Talking takes another path, through paraHablar_, and uses no grab.
class AtajosGlobalesX11 : public AtajosGlobales {
public:
    explicit AtajosGlobalesX11(Avisos avisos)
        : aviso_(std::move(avisos.atajo)),
          hablar_(std::move(avisos.hablar)),
          pantalla_(XOpenDisplay(nullptr)) {
        // Without a display the object still exists: registrar fails with a message, conoceTecla
        // says no, and anular finds nothing in agarres_ and never reaches Xlib.
        if (pantalla_ == nullptr) return;
        raiz_ = DefaultRootWindow(pantalla_);
        // Holding a key gives one press and one release, not a pair per repetition.
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(pantalla_, True, &detectable);
        // Needed before the first grab, because agarrar builds its variants from it.
        mascaraBloqNum_ = mascaraDe(XK_Num_Lock);
        if (hablar_) paraHablar_ = TeclaParaHablarXi2::crear(hablar_);
        aviso_x_ =
            std::make_unique<QSocketNotifier>(ConnectionNumber(pantalla_), QSocketNotifier::Read);
        QObject::connect(aviso_x_.get(), &QSocketNotifier::activated, [this] { atender(); });
    }

    ~AtajosGlobalesX11() override {
        // The notifier watches the connection's descriptor, so it goes before the connection is
        // closed. Its end also drops a pending call to atender left by registrar.
        aviso_x_.reset();
        if (pantalla_ != nullptr) XCloseDisplay(pantalla_);
    }

    AtajosGlobalesX11(const AtajosGlobalesX11&) = delete;
    AtajosGlobalesX11& operator=(const AtajosGlobalesX11&) = delete;

    FormaDeAtajos forma() const override { return FormaDeAtajos::x11; }

    // Raw key events where the server has them; the key watcher's polling otherwise.
    Resultado<bool> hablarCon(const std::string& atajo,
                              const std::vector<std::int32_t>& teclas) override {
        if (!paraHablar_) return Resultado<bool>::exito(false);
        // An empty shortcut means nothing to follow, whatever codes came with it.
        paraHablar_->seguir(atajo.empty() ? std::vector<std::int32_t>{} : teclas);
        return Resultado<bool>::exito(true);
    }

    nlohmann::json estado() const override {
        return {{"paraHablar", paraHablar_ ? "eventos" : "consulta"}};
    }

    Resultado<bool> registrar(const std::string& texto) override {
        using R = Resultado<bool>;
        // A text already registered is no error: the answer is false and its grabs stay as they
        // are.
        if (agarres_.count(texto) != 0) return R::exito(false);
        if (pantalla_ == nullptr) {
            return R::fallo("No hay conexión con la pantalla para registrar «" + texto + "».");
        }
        const auto atajo = analizarAtajo(texto);
        if (!atajo) return R::fallo(atajo.error());
        const auto teclas = codigosDeTecla(pantalla_, atajo.valor().tecla);
        if (teclas.empty()) {
            return R::fallo("El atajo «" + texto + "» no se puede registrar: la tecla " +
                            atajo.valor().tecla + " no existe en este teclado.");
        }
        // Control with Alt, for example, gives 4 | 8 = 12.
        const unsigned int modificadores =
            (atajo.valor().control ? ControlMask : 0u) | (atajo.valor().alt ? Mod1Mask : 0u) |
            (atajo.valor().shift ? ShiftMask : 0u) | (atajo.valor().super ? Mod4Mask : 0u);
        std::vector<Agarre> nuevos;
        for (const KeyCode tecla : teclas) nuevos.push_back({tecla, modificadores});

        // Errors of earlier requests must arrive under the previous handler; otherwise they would
        // be taken for a refusal of the grabs below.
        XSync(pantalla_, False);
        ultimoError = 0;
        auto* anterior = XSetErrorHandler(anotarError);
        for (const auto& agarre : nuevos) agarrar(agarre, true);
        // XGrabKey gets no reply. Only after this round trip has the server dealt with the whole
        // batch, so ultimoError can be read.
        XSync(pantalla_, False);
        const int error = ultimoError;
        if (error != 0) {
            // One refused variant undoes the whole batch, including the grabs that were accepted.
            // The second sync comes before the handler is restored, so that errors of these
            // requests do not reach the previous one.
            for (const auto& agarre : nuevos) agarrar(agarre, false);
            XSync(pantalla_, False);
        }
        XSetErrorHandler(anterior);
        // BadAccess is the server's answer when another client already holds the same key and
        // modifiers.
        if (error == BadAccess) {
            return R::fallo("La combinación «" + texto + "» ya la usa otro programa.");
        }
        if (error != 0) {
            return R::fallo("El sistema no admitió el atajo «" + texto + "» (error X " +
                            std::to_string(error) + ").");
        }
        agarres_.emplace(texto, std::move(nuevos));
        // The sync may have left events in Xlib's queue without the socket turning readable.
        // The notifier is the context: the call is dropped if this object goes first.
        QTimer::singleShot(0, aviso_x_.get(), [this] { atender(); });
        return R::exito(true);
    }

    Resultado<bool> anular(const std::string& texto) override {
        const auto it = agarres_.find(texto);
        if (it == agarres_.end()) return Resultado<bool>::exito(false);
        for (const auto& agarre : it->second) agarrar(agarre, false);
        // No answer is awaited, but without the flush the requests could sit in Xlib's buffer and
        // the keys would stay grabbed.
        XFlush(pantalla_);
        agarres_.erase(it);
        return Resultado<bool>::exito(true);
    }

    bool conoceTecla(const std::string& codigo) const override {
        return pantalla_ != nullptr && !codigosDeTecla(pantalla_, codigo).empty();
    }

private:
    // Finds the modifier bit a key is bound to. The map has eight rows of max_keypermod codes:
    // with 4 per row, a key at index 17 is in row 4 and gives 1u << 4 = 16. The result is 0 when
    // the key is in no row.
    unsigned int mascaraDe(KeySym keysym) const {
        const KeyCode tecla = XKeysymToKeycode(pantalla_, keysym);
        // Unused places of the map hold 0, so looking for code 0 would match an empty place.
        if (tecla == 0) return 0;
        XModifierKeymap* mapa = XGetModifierMapping(pantalla_);
        unsigned int mascara = 0;
        for (int modificador = 0; modificador < 8; ++modificador) {
            for (int i = 0; i < mapa->max_keypermod; ++i) {
                if (mapa->modifiermap[modificador * mapa->max_keypermod + i] == tecla) {
                    mascara = 1u << modificador;
                }
            }
        }
        XFreeModifiermap(mapa);
        return mascara;
    }

    // The same grab with Caps Lock and Num Lock on or off, which the server treats apart.
    void agarrar(const Agarre& agarre, bool poner) {
        // With Control (4) and Num Lock at 16, the masks are 4, 6, 20 and 22. If Num Lock has no
        // modifier, two variants repeat; the same client may grab a combination again without an
        // error.
        const std::array<unsigned int, 4> variantes{0u, LockMask, mascaraBloqNum_,
                                                    LockMask | mascaraBloqNum_};
        for (const unsigned int variante : variantes) {
            if (poner) {
                // The async modes let keyboard and pointer events go on flowing while the grabbed
                // key is held.
                XGrabKey(pantalla_, agarre.tecla, agarre.modificadores | variante, raiz_, False,
                         GrabModeAsync, GrabModeAsync);
            } else {
                XUngrabKey(pantalla_, agarre.tecla, agarre.modificadores | variante, raiz_);
            }
        }
    }

    void atender() {
        // Leaves out the lock bits that agarrar added: a state of 22 (Control, Caps Lock, Num
        // Lock) becomes 4 and matches the stored mask.
        const unsigned int relevantes = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;
        // Xlib may read several events from the socket at once, and those left in its queue would
        // not wake the notifier again, so the queue is emptied here.
        while (XPending(pantalla_) > 0) {
            XEvent evento;
            XNextEvent(pantalla_, &evento);
            if (evento.type != KeyPress && evento.type != KeyRelease) continue;
            const bool pulsado = evento.type == KeyPress;
            const auto tecla = static_cast<KeyCode>(evento.xkey.keycode);
            const unsigned int modificadores = evento.xkey.state & relevantes;
            // Copies: the page's answer may register or unregister while this runs.
            std::vector<std::string> avisos;
            for (auto& [texto, agarres] : agarres_) {
                for (auto& agarre : agarres) {
                    if (agarre.tecla != tecla) continue;
                    // A release counts whatever modifiers were let go first.
                    if (pulsado && agarre.modificadores != modificadores) continue;
                    // Drops repeated presses, and also the release of a key whose press did not
                    // match this shortcut.
                    if (agarre.pulsado == pulsado) continue;
                    agarre.pulsado = pulsado;
                    avisos.push_back(texto);
                }
            }
            for (const auto& texto : avisos) aviso_(texto, pulsado);
        }
    }

    Aviso aviso_;
    Hablar hablar_;
    Display* pantalla_;
    Window raiz_ = 0;
    unsigned int mascaraBloqNum_ = 0;
    std::unique_ptr<QSocketNotifier> aviso_x_;
    // Keyed by the text exactly as registered. An entry is added only once the server has accepted
    // its grabs.
    std::map<std::string, std::vector<Agarre>> agarres_;
    std::unique_ptr<TeclaParaHablarXi2> paraHablar_;
};

}  // namespace

// Gives an object even when no display can be opened; the failure shows later, in registrar.
std::unique_ptr<AtajosGlobales> crearAtajosX11(AtajosGlobales::Avisos avisos) {
    return std::make_unique<AtajosGlobalesX11>(std::move(avisos));
}

}  // namespace moltrex
