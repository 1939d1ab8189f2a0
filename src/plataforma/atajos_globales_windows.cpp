/*
 * Offers system-wide shortcuts through Windows hot keys. registrar turns a shortcut's text into
 * modifiers and a virtual key and stores it under a numeric id; WM_HOTKEY brings that id back to
 * pulsado, which announces the press and starts a timer. sondear then watches the held keys and
 * announces their release. Creation, registration and destruction belong on one thread, which must
 * run a message loop, because the window and its hot keys are tied to it.
 */
#include <windows.h>

#include <map>
#include <vector>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "teclas_virtuales.h"

namespace moltrex {

namespace {

// Virtual keys of the codes that are neither letters, digits nor function keys.
UINT teclaVirtualDe(const std::string& codigo) {
    // Letters, digits and function keys are settled first; 0 means that the code belongs to the
    // tables below.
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
        {"CapsLock", VK_CAPITAL},
        {"NumLock", VK_NUMLOCK},
        {"ContextMenu", VK_APPS},
        // Hot keys do not tell the keypad's Enter from the main one: both fire.
        {"NumpadEnter", VK_RETURN},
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
    // The keypad's digits are consecutive: "Numpad7" gives VK_NUMPAD0 + 7, which is 103. Names
    // such as "NumpadAdd" are longer than 7 characters and go on to the map.
    if (codigo.size() == 7 && codigo.rfind("Numpad", 0) == 0 && codigo[6] >= '0' &&
        codigo[6] <= '9') {
        return static_cast<UINT>(VK_NUMPAD0 + (codigo[6] - '0'));
    }
    const auto it = otras.find(codigo);
    return it == otras.end() ? 0 : it->second;
}

// Hot keys registered on a message-only window of the thread that creates the facility. Its
// messages arrive through whatever loop that thread runs (the toolkit's dispatches to every
// window of the thread): WM_HOTKEY announces the press, and the key's state, polled on a
// timer until it goes up, the release.
class AtajosGlobalesWindows : public AtajosGlobales {
public:
    explicit AtajosGlobalesWindows(Aviso aviso) : aviso_(std::move(aviso)) {
        const HINSTANCE modulo = GetModuleHandleW(nullptr);
        WNDCLASSEXW clase{};
        clase.cbSize = sizeof clase;
        clase.lpfnWndProc = &AtajosGlobalesWindows::procedimiento;
        clase.hInstance = modulo;
        clase.lpszClassName = kClase;
        // A second facility finds the class registered already.
        RegisterClassExW(&clase);
        // The last argument carries this object to WM_NCCREATE, where procedimiento stores it. If
        // creation fails, ventana_ stays null and registrar reports it.
        ventana_ =
            CreateWindowExW(0, kClase, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, modulo, this);
    }
    ~AtajosGlobalesWindows() override {
        if (ventana_ == nullptr) return;
        for (const auto& [id, registro] : registros_) UnregisterHotKey(ventana_, id);
        KillTimer(ventana_, kTemporizador);
        // The pointer is cleared before the window goes, because DestroyWindow still sends
        // messages to procedimiento and they must not reach an object being destroyed.
        SetWindowLongPtrW(ventana_, GWLP_USERDATA, 0);
        DestroyWindow(ventana_);
    }

    AtajosGlobalesWindows(const AtajosGlobalesWindows&) = delete;
    AtajosGlobalesWindows& operator=(const AtajosGlobalesWindows&) = delete;

    FormaDeAtajos forma() const override { return FormaDeAtajos::windows; }

    Resultado<bool> registrar(const std::string& texto) override {
        using R = Resultado<bool>;
        // The same text twice is not an error: the first registration stays and the answer is
        // false. The comparison is by text, not by the keys it stands for.
        for (const auto& [id, registro] : registros_) {
            if (registro.texto == texto) return R::exito(false);
        }
        if (ventana_ == nullptr) {
            return R::fallo("El sistema no dejó preparar los atajos para registrar «" + texto +
                            "».");
        }
        const auto atajo = analizarAtajo(texto);
        if (!atajo) return R::fallo(atajo.error());
        const UINT tecla = teclaVirtualDe(atajo.valor().tecla);
        if (tecla == 0) {
            return R::fallo("El atajo «" + texto + "» no se puede registrar: la tecla " +
                            atajo.valor().tecla + " no tiene equivalente.");
        }
        // MOD_NOREPEAT stops the keyboard's repetition from sending further WM_HOTKEY messages
        // while the keys are held down.
        const UINT modificadores = MOD_NOREPEAT | (atajo.valor().control ? MOD_CONTROL : 0u) |
                                   (atajo.valor().alt ? MOD_ALT : 0u) |
                                   (atajo.valor().shift ? MOD_SHIFT : 0u) |
                                   (atajo.valor().super ? MOD_WIN : 0u);
        // A failed registration uses up its number too, so ids may have gaps; what matters is that
        // they do not repeat.
        const int id = siguienteId_++;
        if (RegisterHotKey(ventana_, id, modificadores, tecla) == 0) {
            // Read right after the failure, before another system call can replace it.
            const DWORD error = GetLastError();
            if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
                return R::fallo("La combinación «" + texto + "» ya la usa otro programa.");
            }
            return R::fallo("El sistema no admitió el atajo «" + texto + "» (error " +
                            std::to_string(error) + ").");
        }
        registros_.emplace(id, Registro{texto, tecla, false});
        return R::exito(true);
    }

    Resultado<bool> anular(const std::string& texto) override {
        for (auto it = registros_.begin(); it != registros_.end(); ++it) {
            if (it->second.texto != texto) continue;
            UnregisterHotKey(ventana_, it->first);
            // The iterator is invalid after the erasure, so the method returns at once. registrar
            // admits no repeated text, hence there is no second entry to look for.
            registros_.erase(it);
            return Resultado<bool>::exito(true);
        }
        return Resultado<bool>::exito(false);
    }

    // Uses the same lookup as registrar, so a key accepted here is not refused there for lacking
    // an equivalent.
    bool conoceTecla(const std::string& codigo) const override {
        return teclaVirtualDe(codigo) != 0;
    }

private:
    static constexpr const wchar_t* kClase = L"moltrex-atajos-globales";
    static constexpr UINT_PTR kTemporizador = 1;
    // In milliseconds: a release is noticed about this much later at most, if the thread's loop is
    // not busy.
    static constexpr UINT kPeriodoDeSondeo = 20;

    struct Registro {
        std::string texto;
        UINT tecla;
        // True from the press until sondear finds the key up.
        bool pulsado;
    };

    static LRESULT CALLBACK procedimiento(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
        // The first message that carries the object. It still goes on to DefWindowProcW, whose
        // answer lets the creation continue; messages before it find a null pointer and get the
        // default treatment.
        if (mensaje == WM_NCCREATE) {
            const auto* creacion = reinterpret_cast<const CREATESTRUCTW*>(l);
            SetWindowLongPtrW(ventana, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(creacion->lpCreateParams));
        }
        auto* yo =
            reinterpret_cast<AtajosGlobalesWindows*>(GetWindowLongPtrW(ventana, GWLP_USERDATA));
        if (yo != nullptr && mensaje == WM_HOTKEY) {
            yo->pulsado(static_cast<int>(w));
            return 0;
        }
        if (yo != nullptr && mensaje == WM_TIMER && w == kTemporizador) {
            yo->sondear();
            return 0;
        }
        return DefWindowProcW(ventana, mensaje, w, l);
    }

    void pulsado(int id) {
        const auto it = registros_.find(id);
        // A message already queued when its shortcut was removed finds no entry, and a second
        // press before the release was seen is not announced again.
        if (it == registros_.end() || it->second.pulsado) return;
        it->second.pulsado = true;
        // Setting a timer that already exists restarts it, so one timer serves all the keys held
        // at once.
        SetTimer(ventana_, kTemporizador, kPeriodoDeSondeo, nullptr);
        // A copy: the page's answer may register or unregister while the notice runs.
        const std::string texto = it->second.texto;
        aviso_(texto, true);
    }

    void sondear() {
        bool quedan = false;
        // Releases are gathered first and announced after the loop, because a notice may register
        // or remove shortcuts and so alter the map being walked.
        std::vector<std::string> soltados;
        for (auto& [id, registro] : registros_) {
            if (!registro.pulsado) continue;
            // The high bit means that the key is down now. The cast avoids sign extension. The
            // modifiers are not polled: letting go of Control while the main key stays down is not
            // a release.
            if ((static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(registro.tecla))) &
                 0x8000u) != 0) {
                quedan = true;
                continue;
            }
            registro.pulsado = false;
            soltados.push_back(registro.texto);
        }
        // Stopped before the notices, so that a press handled during one of them can start the
        // timer again without losing it here.
        if (!quedan) KillTimer(ventana_, kTemporizador);
        for (const auto& texto : soltados) aviso_(texto, false);
    }

    Aviso aviso_;
    HWND ventana_ = nullptr;
    std::map<int, Registro> registros_;
    int siguienteId_ = 1;
};

}  // namespace

std::unique_ptr<AtajosGlobales> crearAtajosGlobales(AtajosGlobales::Avisos avisos) {
    // Of the notices, this form takes just the one for shortcuts.
    return std::make_unique<AtajosGlobalesWindows>(std::move(avisos.atajo));
}

}  // namespace moltrex
