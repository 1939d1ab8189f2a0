/*
 * Turns system-wide shortcuts on Windows into press and release notices. Registering parses the
 * text, maps its key to a virtual key and asks the system for a hot key under a fresh id, which a
 * table ties to the shortcut. The press comes back as a message through Qt's native event filter,
 * which marks the entry and starts a timer; the timer polls the marked keys, reports those that
 * went up and stops when none is left. Hot keys belong to the thread that registers them, so
 * registering, unregistering and message handling must share one thread.
 */
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <map>

#include "atajo_global.h"
#include "plataforma/atajos_globales.h"

namespace moltrex {

namespace {

// Virtual keys of the codes that are neither letters, digits nor function keys.
UINT teclaVirtualDe(const std::string& codigo) {
    if (const int virtual_ = teclaVirtualDeCodigo(codigo); virtual_ != 0) {
        return static_cast<UINT>(virtual_);
    }
    static const std::map<std::string, UINT> otras{
        {"Pause", VK_PAUSE},
        {"ScrollLock", VK_SCROLL},
        {"Insert", VK_INSERT},
        {"Delete", VK_DELETE},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"ArrowUp", VK_UP},
        {"ArrowDown", VK_DOWN},
        {"ArrowLeft", VK_LEFT},
        {"ArrowRight", VK_RIGHT},
        {"Space", VK_SPACE},
        {"Enter", VK_RETURN},
        {"Tab", VK_TAB},
        {"Escape", VK_ESCAPE},
        {"Backspace", VK_BACK},
        {"PrintScreen", VK_SNAPSHOT},
        {"NumpadAdd", VK_ADD},
        {"NumpadSubtract", VK_SUBTRACT},
        {"NumpadMultiply", VK_MULTIPLY},
        {"NumpadDivide", VK_DIVIDE},
        {"NumpadDecimal", VK_DECIMAL},
        {"Minus", VK_OEM_MINUS},
        {"Equal", VK_OEM_PLUS},
        {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},
        {"Semicolon", VK_OEM_1},
        {"Slash", VK_OEM_2},
        {"Backquote", VK_OEM_3},
        {"BracketLeft", VK_OEM_4},
        {"Backslash", VK_OEM_5},
        {"BracketRight", VK_OEM_6},
        {"Quote", VK_OEM_7},
        {"IntlBackslash", VK_OEM_102},
    };
    // The seventh character is the digit: "Numpad7" gives VK_NUMPAD0 + 7. Longer names such as
    // "NumpadAdd" fail the size test and are looked up in the table.
    if (codigo.size() == 7 && codigo.rfind("Numpad", 0) == 0 && codigo[6] >= '0' &&
        codigo[6] <= '9') {
        return static_cast<UINT>(VK_NUMPAD0 + (codigo[6] - '0'));
    }
    const auto it = otras.find(codigo);
    // Zero stands for no virtual key; registrar turns it into a failure.
    return it == otras.end() ? 0 : it->second;
}

// Hot keys registered on the thread's message queue; WM_HOTKEY announces the press, and the
// key's state, polled until it goes up, the release.
class AtajosGlobalesWindows : public AtajosGlobales, public QAbstractNativeEventFilter {
public:
    explicit AtajosGlobalesWindows(Aviso aviso) : aviso_(std::move(aviso)) {
        // The application object must exist before this one is built, since the filter is
        // installed on it.
        QCoreApplication::instance()->installNativeEventFilter(this);
        QObject::connect(&sondeo_, &QTimer::timeout, [this] { sondear(); });
        // A release is noticed at the first poll after it, so roughly up to 20 ms late.
        sondeo_.setInterval(20);
    }
    ~AtajosGlobalesWindows() override {
        for (const auto& [id, registro] : registros_) UnregisterHotKey(nullptr, id);
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    Resultado<bool> registrar(const std::string& texto) override {
        for (const auto& [id, registro] : registros_) {
            if (registro.texto == texto) return Resultado<bool>::exito(false);
        }
        const auto atajo = analizarAtajo(texto);
        if (!atajo) return Resultado<bool>::fallo(atajo.error());
        const UINT tecla = teclaVirtualDe(atajo.valor().tecla);
        if (tecla == 0) {
            return Resultado<bool>::fallo("El atajo «" + texto +
                                          "» no se puede registrar: la tecla " +
                                          atajo.valor().tecla + " no tiene equivalente.");
        }
        // MOD_NOREPEAT keeps keyboard auto-repeat from posting more WM_HOTKEY messages while the
        // key is held. Control and Shift together give 0x4000 | 0x2 | 0x4 = 0x4006.
        const UINT modificadores = MOD_NOREPEAT | (atajo.valor().control ? MOD_CONTROL : 0u) |
                                   (atajo.valor().alt ? MOD_ALT : 0u) |
                                   (atajo.valor().shift ? MOD_SHIFT : 0u) |
                                   (atajo.valor().super ? MOD_WIN : 0u);
        // Ids only grow, even after a failed registration, so a late WM_HOTKEY for a removed
        // shortcut finds no entry instead of firing a newer one.
        const int id = siguienteId_++;
        if (!RegisterHotKey(nullptr, id, modificadores, tecla)) {
            return Resultado<bool>::fallo("La combinación «" + texto +
                                          "» ya la usa otro programa.");
        }
        registros_.emplace(id, Registro{texto, tecla, false});
        return Resultado<bool>::exito(true);
    }

    Resultado<bool> anular(const std::string& texto) override {
        for (auto it = registros_.begin(); it != registros_.end(); ++it) {
            if (it->second.texto != texto) continue;
            UnregisterHotKey(nullptr, it->first);
            registros_.erase(it);
            break;
        }
        return Resultado<bool>::exito(true);
    }

    bool nativeEventFilter(const QByteArray&, void* mensaje, qintptr*) override {
        const auto* msg = static_cast<const MSG*>(mensaje);
        if (msg->message != WM_HOTKEY) return false;
        const auto it = registros_.find(static_cast<int>(msg->wParam));
        // An unknown id, or a key already marked as down, is consumed without a notice; this keeps
        // one press notice for each release notice.
        if (it == registros_.end() || it->second.pulsado) return true;
        it->second.pulsado = true;
        sondeo_.start();
        aviso_(it->second.texto, true);
        return true;
    }

private:
    struct Registro {
        std::string texto;
        UINT tecla;
        bool pulsado;
    };

    void sondear() {
        bool quedan = false;
        std::vector<std::string> soltados;
        for (auto& [id, registro] : registros_) {
            if (!registro.pulsado) continue;
            // The high bit says the key is down now. Only the main key is looked at, so letting go
            // of a modifier first does not end the press.
            if ((GetAsyncKeyState(static_cast<int>(registro.tecla)) & 0x8000) != 0) {
                quedan = true;
                continue;
            }
            registro.pulsado = false;
            soltados.push_back(registro.texto);
        }
        if (!quedan) sondeo_.stop();
        // Notices wait until the loop is over and use copied texts, because a callback that
        // registers or unregisters a shortcut would change the map being walked.
        for (const auto& texto : soltados) aviso_(texto, false);
    }

    Aviso aviso_;
    QTimer sondeo_;
    std::map<int, Registro> registros_;
    int siguienteId_ = 1;
};

}  // namespace

std::unique_ptr<AtajosGlobales> crearAtajosGlobales(AtajosGlobales::Aviso aviso) {
    return std::make_unique<AtajosGlobalesWindows>(std::move(aviso));
}

}  // namespace moltrex
