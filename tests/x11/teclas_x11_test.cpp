// The X11 key state and system-wide shortcuts against a real X server (run under xvfb-run),
// with keys pressed through XTest as a user would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <utility>
#include <vector>

#include "atajo_global.h"
#include "atajos_globales.h"
#include "estado_de_teclas.h"
#include "ordenes_de_atajos.h"
#include "teclas_virtuales.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "teclas_x11.h"
// clang-format on

namespace moltrex {
namespace {

// Another client: the user's keyboard, and another program that may hold a grab.
class Teclado {
public:
    Teclado() : pantalla_(XOpenDisplay(nullptr)) {}
    ~Teclado() {
        if (pantalla_ != nullptr) XCloseDisplay(pantalla_);
    }
    Teclado(const Teclado&) = delete;
    Teclado& operator=(const Teclado&) = delete;

    Display* pantalla() const { return pantalla_; }

    void tecla(KeySym keysym, bool abajo) {
        XTestFakeKeyEvent(pantalla_, XKeysymToKeycode(pantalla_, keysym), abajo ? True : False,
                          CurrentTime);
        XSync(pantalla_, False);
    }
    void pulsar(std::initializer_list<KeySym> keysyms) {
        for (const KeySym k : keysyms) tecla(k, true);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) tecla(*it, false);
    }

private:
    Display* pantalla_;
};

void atenderDurante(int milisegundos) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < milisegundos)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(Keysyms, DeCadaCodigo) {
    EXPECT_EQ(keysymsDeCodigo("KeyM"), std::vector<KeySym>{XK_m});
    EXPECT_EQ(keysymsDeCodigo("Digit5"), std::vector<KeySym>{XK_5});
    EXPECT_EQ(keysymsDeCodigo("F8"), std::vector<KeySym>{XK_F8});
    EXPECT_EQ(keysymsDeCodigo("F24"), std::vector<KeySym>{XK_F24});
    EXPECT_EQ(keysymsDeCodigo("Numpad1"), std::vector<KeySym>{XK_KP_1});
    EXPECT_EQ(keysymsDeCodigo("Pause"), std::vector<KeySym>{XK_Pause});
    EXPECT_EQ(keysymsDeCodigo("Control"), (std::vector<KeySym>{XK_Control_L, XK_Control_R}));
    EXPECT_EQ(keysymsDeCodigo("MetaLeft"), std::vector<KeySym>{XK_Super_L});
    EXPECT_TRUE(keysymsDeCodigo("F25").empty());
    EXPECT_TRUE(keysymsDeCodigo("Desconocida").empty());
}

TEST(EstadoDeTeclas, VeLasTeclasDeCualquierPrograma) {
    Teclado teclado;
    ASSERT_NE(teclado.pantalla(), nullptr) << "no X display to press keys on";
    auto estado = crearEstadoDeTeclas();
    EXPECT_FALSE(estado->abajo(81));
    teclado.tecla(XK_q, true);
    teclado.tecla(XK_Control_R, true);
    EXPECT_TRUE(estado->abajo(81));
    EXPECT_FALSE(estado->abajo(87));
    EXPECT_TRUE(estado->abajo(17)) << "either Control key counts";
    teclado.tecla(XK_q, false);
    teclado.tecla(XK_Control_R, false);
    EXPECT_FALSE(estado->abajo(81));
    EXPECT_FALSE(estado->abajo(17));
    // Codes with no key on the keyboard map are simply up.
    EXPECT_FALSE(estado->abajo(0));
    EXPECT_FALSE(estado->abajo(250));
}

class AtajosX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(teclado_.pantalla(), nullptr) << "no X display to press keys on";
        atajos_ = crearAtajosGlobales({[this](const std::string& atajo, bool pulsado) {
            avisos_.emplace_back(atajo, pulsado);
        }});
    }

    using Aviso = std::pair<std::string, bool>;
    std::vector<Aviso> avisos_;
    std::unique_ptr<AtajosGlobales> atajos_;
    Teclado teclado_;
};

TEST_F(AtajosX11, UnaPulsacionDaPressedYReleased) {
    const auto primero = atajos_->registrar("Control+KeyM");
    ASSERT_TRUE(primero.ok());
    EXPECT_TRUE(primero.valor()) << "this call made the grab";
    const auto otraVez = atajos_->registrar("Control+KeyM");
    ASSERT_TRUE(otraVez.ok());
    EXPECT_FALSE(otraVez.valor()) << "it was registered already";
    teclado_.pulsar({XK_Control_L, XK_m});
    atenderDurante(200);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));

    // M alone, or with another modifier, is not the shortcut.
    avisos_.clear();
    teclado_.pulsar({XK_m});
    teclado_.pulsar({XK_Shift_L, XK_Control_L, XK_m});
    atenderDurante(200);
    EXPECT_TRUE(avisos_.empty());

    // Num Lock on does not hide it.
    teclado_.pulsar({XK_Num_Lock});
    teclado_.pulsar({XK_Control_L, XK_m});
    teclado_.pulsar({XK_Num_Lock});
    atenderDurante(200);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));

    // Letting go of Control first still ends the press.
    avisos_.clear();
    teclado_.tecla(XK_Control_L, true);
    teclado_.tecla(XK_m, true);
    teclado_.tecla(XK_Control_L, false);
    teclado_.tecla(XK_m, false);
    atenderDurante(200);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));

    avisos_.clear();
    ASSERT_TRUE(atajos_->anular("Control+KeyM").ok());
    teclado_.pulsar({XK_Control_L, XK_m});
    atenderDurante(200);
    EXPECT_TRUE(avisos_.empty());
}

TEST_F(AtajosX11, TeclasSolasYDelTecladoNumerico) {
    for (const char* atajo : {"F8", "Pause", "Control+Numpad1"}) {
        ASSERT_TRUE(atajos_->registrar(atajo).ok()) << atajo;
    }
    teclado_.pulsar({XK_F8});
    teclado_.pulsar({XK_Pause});
    teclado_.pulsar({XK_Control_L, XK_KP_1});
    atenderDurante(300);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"F8", true},
                                           {"F8", false},
                                           {"Pause", true},
                                           {"Pause", false},
                                           {"Control+Numpad1", true},
                                           {"Control+Numpad1", false}}));
    for (const char* atajo : {"F8", "Pause", "Control+Numpad1"}) (void)atajos_->anular(atajo);
}

// The keys a shortcut may name are the same here as on the other platform, and the check the
// settings screen asks for refuses a key this keyboard lacks.
TEST_F(AtajosX11, ConoceCadaTeclaConNombre) {
    for (const auto codigo : kTeclasConNombre) {
        EXPECT_TRUE(atajos_->conoceTecla(std::string(codigo))) << codigo;
    }
    // F13 to F24 exist only on keyboards that have them; the test server's has up to F12.
    for (const char* codigo : {"KeyA", "Digit0", "F12"}) {
        EXPECT_TRUE(atajos_->conoceTecla(codigo)) << codigo;
    }
    EXPECT_FALSE(atajos_->conoceTecla("Desconocida"));
    EXPECT_FALSE(atajos_->conoceTecla("AudioVolumeUp"));
    const auto rechazo = comprobarAtajo(*atajos_, {{"atajo", "Control+AudioVolumeUp"}});
    ASSERT_FALSE(rechazo.ok());
    EXPECT_NE(rechazo.error().find("AudioVolumeUp"), std::string::npos);
    EXPECT_TRUE(comprobarAtajo(*atajos_, {{"atajo", "Control+NumpadEnter"}}).ok());
}

TEST_F(AtajosX11, LoQueNoSePuedeRegistrarSeDiceClaro) {
    // Another program holds Alt+K already.
    const KeyCode k = XKeysymToKeycode(teclado_.pantalla(), XK_k);
    XGrabKey(teclado_.pantalla(), k, Mod1Mask, DefaultRootWindow(teclado_.pantalla()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(teclado_.pantalla(), False);
    const auto ocupado = atajos_->registrar("Alt+KeyK");
    ASSERT_FALSE(ocupado.ok());
    EXPECT_EQ(ocupado.error(), "La combinación «Alt+KeyK» ya la usa otro programa.");
    // What failed left nothing grabbed: once the other program lets go, it can be had.
    XUngrabKey(teclado_.pantalla(), k, Mod1Mask, DefaultRootWindow(teclado_.pantalla()));
    XSync(teclado_.pantalla(), False);
    EXPECT_TRUE(atajos_->registrar("Alt+KeyK").ok());
    (void)atajos_->anular("Alt+KeyK");

    const auto desconocida = atajos_->registrar("Control+Desconocida");
    ASSERT_FALSE(desconocida.ok());
    EXPECT_NE(desconocida.error().find("Desconocida"), std::string::npos);
    const auto mal = atajos_->registrar("KeyA+KeyB");
    ASSERT_FALSE(mal.ok());
    EXPECT_NE(mal.error().find("una sola tecla"), std::string::npos);
}

}  // namespace
}  // namespace moltrex

int main(int argc, char** argv) {
    moltrex::prepararPlataforma();
    QCoreApplication aplicacion(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
