// The Windows platform files against the system's own calls (run under Wine in the cross
// build), with keys pressed through SendInput as a user's keyboard would.
#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arranque.h"
#include "atajo_global.h"
#include "atajos_globales.h"
#include "aviso_de_arranque.h"
#include "carpetas.h"
#include "estado_de_teclas.h"
#include "ordenes_de_atajos.h"
#include "teclas_vigiladas.h"
#include "teclas_virtuales.h"

namespace moltrex {
namespace {

void tecla(WORD teclaVirtual, bool abajo) {
    INPUT entrada{};
    entrada.type = INPUT_KEYBOARD;
    entrada.ki.wVk = teclaVirtual;
    entrada.ki.dwFlags = abajo ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &entrada, sizeof entrada), 1u);
}

void pulsar(std::initializer_list<WORD> teclas) {
    for (const WORD t : teclas) tecla(t, true);
    for (auto it = std::rbegin(teclas); it != std::rend(teclas); ++it) tecla(*it, false);
}

// The thread's message loop, as the toolkit's would run it, until the condition holds or the
// time is up. Input reaches the system's queues on its own time (on a loaded machine, later
// than the next line), so what should happen is waited for and what should not is given the
// whole time.
template <typename Condicion>
bool atenderHasta(Condicion condicion, DWORD milisegundos) {
    const ULONGLONG fin = GetTickCount64() + milisegundos;
    for (;;) {
        MSG mensaje;
        while (PeekMessageW(&mensaje, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&mensaje);
            DispatchMessageW(&mensaje);
        }
        if (condicion()) return true;
        if (GetTickCount64() >= fin) return false;
        Sleep(5);
    }
}

void atenderDurante(DWORD milisegundos) {
    atenderHasta([] { return false; }, milisegundos);
}

constexpr DWORD kEsperaMaxima = 3000;

// The system's key state once it shows the key as expected.
bool verTecla(EstadoDeTeclas& estado, std::int32_t codigo, bool abajo) {
    return atenderHasta([&] { return estado.abajo(codigo) == abajo; }, kEsperaMaxima);
}

LeerVariable sinVariables() {
    return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

TEST(EstadoDeTeclas, VeLasTeclasDeCualquierPrograma) {
    auto estado = crearEstadoDeTeclas();
    EXPECT_FALSE(estado->abajo('Q'));
    tecla('Q', true);
    tecla(VK_RCONTROL, true);
    EXPECT_TRUE(verTecla(*estado, 'Q', true));
    EXPECT_FALSE(estado->abajo('W'));
    EXPECT_TRUE(verTecla(*estado, VK_CONTROL, true)) << "either Control key counts";
    tecla('Q', false);
    tecla(VK_RCONTROL, false);
    EXPECT_TRUE(verTecla(*estado, 'Q', false));
    EXPECT_TRUE(verTecla(*estado, VK_CONTROL, false));
    EXPECT_FALSE(estado->abajo(0));
    EXPECT_FALSE(estado->abajo(250));
}

// The push-to-talk key read from the system's key state: held while another program has the
// focus (nothing here owns it), key repeat announces nothing more, and the release is seen.
TEST(EstadoDeTeclas, LaTeclaParaHablarSeVeMientrasSeMantiene) {
    auto estado = crearEstadoDeTeclas();
    TeclasVigiladas teclas;
    teclas.reemplazar({'V'});
    std::vector<bool> anuncios;
    VigilanteDePulsacion vigilante(
        teclas, [&estado](std::int32_t codigo) { return estado->abajo(codigo); },
        [&anuncios](bool abajo) { anuncios.push_back(abajo); });
    vigilante.mirar();
    tecla('V', true);
    ASSERT_TRUE(verTecla(*estado, 'V', true));
    vigilante.mirar();
    for (int repeticion = 0; repeticion < 3; ++repeticion) {
        tecla('V', true);
        atenderDurante(10);
        vigilante.mirar();
    }
    tecla('V', false);
    ASSERT_TRUE(verTecla(*estado, 'V', false));
    vigilante.mirar();
    vigilante.mirar();
    EXPECT_EQ(anuncios, (std::vector<bool>{true, false}));
}

class AtajosWindows : public ::testing::Test {
protected:
    void SetUp() override {
        atajos_ = crearAtajosGlobales({[this](const std::string& atajo, bool pulsado) {
            avisos_.emplace_back(atajo, pulsado);
        }});
    }

    using Aviso = std::pair<std::string, bool>;

    // The loop runs until this many notices came (anything more would show in the comparison).
    void esperarAvisos(std::size_t cuantos) {
        atenderHasta([&] { return avisos_.size() >= cuantos; }, kEsperaMaxima);
    }

    std::vector<Aviso> avisos_;
    std::unique_ptr<AtajosGlobales> atajos_;
};

TEST_F(AtajosWindows, UnaPulsacionDaPressedYReleased) {
    const auto primero = atajos_->registrar("Control+KeyM");
    ASSERT_TRUE(primero.ok()) << primero.error();
    EXPECT_TRUE(primero.valor()) << "this call registered it";
    const auto otraVez = atajos_->registrar("Control+KeyM");
    ASSERT_TRUE(otraVez.ok());
    EXPECT_FALSE(otraVez.valor()) << "it was registered already";

    pulsar({VK_CONTROL, 'M'});
    esperarAvisos(2);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));

    // M alone, or with another modifier, is not the shortcut.
    avisos_.clear();
    pulsar({'M'});
    pulsar({VK_SHIFT, VK_CONTROL, 'M'});
    atenderDurante(200);
    EXPECT_TRUE(avisos_.empty());

    // Held: one press, and the release only when the key goes up, Control let go first.
    tecla(VK_CONTROL, true);
    tecla('M', true);
    esperarAvisos(1);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}}));
    tecla(VK_CONTROL, false);
    atenderDurante(200);
    EXPECT_EQ(avisos_.size(), 1u) << "M is still down";
    tecla('M', false);
    esperarAvisos(2);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));

    avisos_.clear();
    const auto anulado = atajos_->anular("Control+KeyM");
    ASSERT_TRUE(anulado.ok());
    pulsar({VK_CONTROL, 'M'});
    atenderDurante(200);
    EXPECT_TRUE(avisos_.empty());
}

TEST_F(AtajosWindows, TeclasSolasYDelTecladoNumerico) {
    for (const char* atajo : {"F8", "Pause", "Control+Numpad1"}) {
        ASSERT_TRUE(atajos_->registrar(atajo).ok()) << atajo;
    }
    pulsar({VK_F8});
    esperarAvisos(2);
    pulsar({VK_PAUSE});
    esperarAvisos(4);
    pulsar({VK_CONTROL, VK_NUMPAD1});
    esperarAvisos(6);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"F8", true},
                                           {"F8", false},
                                           {"Pause", true},
                                           {"Pause", false},
                                           {"Control+Numpad1", true},
                                           {"Control+Numpad1", false}}));
}

// The keys a shortcut may name are the same here as on the other platform.
TEST_F(AtajosWindows, ConoceCadaTeclaConNombre) {
    for (const auto codigo : kTeclasConNombre) {
        EXPECT_TRUE(atajos_->conoceTecla(std::string(codigo))) << codigo;
    }
    for (const char* codigo : {"KeyA", "Digit0", "F24"}) {
        EXPECT_TRUE(atajos_->conoceTecla(codigo)) << codigo;
    }
    EXPECT_FALSE(atajos_->conoceTecla("AudioVolumeUp"));
    for (const char* atajo : {"Control+NumpadEnter", "Control+CapsLock"}) {
        EXPECT_TRUE(comprobarAtajo(*atajos_, {{"atajo", atajo}}).ok()) << atajo;
        EXPECT_TRUE(atajos_->registrar(atajo).ok()) << atajo;
        EXPECT_TRUE(atajos_->anular(atajo).ok()) << atajo;
    }
}

TEST_F(AtajosWindows, LoQueNoSePuedeRegistrarSeDiceClaro) {
    // Another program holds Alt+K already.
    auto otro = crearAtajosGlobales({[](const std::string&, bool) {}});
    ASSERT_TRUE(otro->registrar("Alt+KeyK").ok());
    const auto ocupado = atajos_->registrar("Alt+KeyK");
    ASSERT_FALSE(ocupado.ok());
    EXPECT_EQ(ocupado.error(), "La combinación «Alt+KeyK» ya la usa otro programa.");
    // What failed left nothing registered: once the other lets go, it can be had.
    ASSERT_TRUE(otro->anular("Alt+KeyK").ok());
    EXPECT_TRUE(atajos_->registrar("Alt+KeyK").ok());

    const auto desconocida = atajos_->registrar("Control+Desconocida");
    ASSERT_FALSE(desconocida.ok());
    EXPECT_NE(desconocida.error().find("Desconocida"), std::string::npos);
    const auto mal = atajos_->registrar("KeyA+KeyB");
    ASSERT_FALSE(mal.ok());
    EXPECT_NE(mal.error().find("una sola tecla"), std::string::npos);
}

// The page's command against the system: a refusal undoes only what the same call made.
TEST_F(AtajosWindows, TodosONingunoConElSistema) {
    auto otro = crearAtajosGlobales({[](const std::string&, bool) {}});
    ASSERT_TRUE(otro->registrar("Alt+KeyK").ok());
    ASSERT_TRUE(registrarAtajos(*atajos_, {{"atajos", {"Control+KeyM"}}}).ok());

    const auto resultado =
        registrarAtajos(*atajos_, {{"atajos", {"Control+KeyM", "F9", "Alt+KeyK"}}});
    ASSERT_FALSE(resultado.ok());
    EXPECT_EQ(resultado.error(), "La combinación «Alt+KeyK» ya la usa otro programa.");

    // The earlier call's shortcut still answers; F9 was given back to the system.
    pulsar({VK_CONTROL, 'M'});
    pulsar({VK_F9});
    esperarAvisos(2);
    atenderDurante(200);
    EXPECT_EQ(avisos_, (std::vector<Aviso>{{"Control+KeyM", true}, {"Control+KeyM", false}}));
    EXPECT_TRUE(otro->registrar("F9").ok());
}

TEST(ArranqueEnWindows, NoHacenFaltaVariablesDePantalla) {
    // What every Windows launch looks like: no DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM.
    EXPECT_EQ(faltaDePantalla(sinVariables()), std::nullopt);
}

TEST(ArranqueEnWindows, SinEscritorioInteractivoNoSeArranca) {
    // A window station of its own, not the interactive one: as a service would run.
    HWINSTA propia = GetProcessWindowStation();
    HWINSTA oculta = CreateWindowStationW(L"moltrex-pruebas", 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_NE(oculta, nullptr) << GetLastError();
    ASSERT_NE(SetProcessWindowStation(oculta), 0);
    const auto razon = faltaDePantalla(sinVariables());
    const auto fueraDePantalla =
        faltaDePantalla([](const char* nombre) -> std::optional<std::string> {
            if (std::string(nombre) == "QT_QPA_PLATFORM") return "offscreen";
            return std::nullopt;
        });
    // No box there: nobody could close it, and the process would never end.
    avisarFalloDeArranque("moltrex no pudo arrancar: prueba");
    SetProcessWindowStation(propia);
    CloseWindowStation(oculta);
    ASSERT_TRUE(razon.has_value());
    EXPECT_EQ(razon->rfind("no hay pantalla", 0), 0u) << *razon;
    EXPECT_EQ(fueraDePantalla, std::nullopt) << "the offscreen platform draws nowhere";
}

TEST(ArranqueEnWindows, ElMotivoDelFalloSeVeEnUnCuadro) {
    std::wstring leido;
    std::atomic<bool> visto{false};
    // The user reads the box and presses its button.
    std::thread usuario([&] {
        for (int intento = 0; intento < 1000 && !visto; ++intento) {
            if (HWND caja = FindWindowW(L"#32770", L"moltrex"); caja != nullptr) {
                std::wstring texto(512, L'\0');
                texto.resize(static_cast<std::size_t>(
                    GetDlgItemTextW(caja, 0xFFFF, texto.data(), static_cast<int>(texto.size()))));
                leido = texto;
                visto = true;
                PostMessageW(caja, WM_COMMAND, IDOK, 0);
            }
            Sleep(10);
        }
    });
    avisarFalloDeArranque("moltrex no pudo arrancar: no se sabe dónde guardar el perfil");
    usuario.join();
    ASSERT_TRUE(visto) << "no message box appeared";
    EXPECT_EQ(leido, L"moltrex no pudo arrancar: no se sabe dónde guardar el perfil");
}

std::string carpetaDeDatosLocales() {
    PWSTR ruta = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &ruta))) return {};
    const int tamano = WideCharToMultiByte(CP_UTF8, 0, ruta, -1, nullptr, 0, nullptr, nullptr);
    std::string texto(static_cast<std::size_t>(tamano), '\0');
    WideCharToMultiByte(CP_UTF8, 0, ruta, -1, texto.data(), tamano, nullptr, nullptr);
    CoTaskMemFree(ruta);
    texto.resize(static_cast<std::size_t>(tamano - 1));
    return texto;
}

TEST(CarpetaDelPerfilEnWindows, LaDeDatosLocalesDelUsuario) {
    const std::string datos = carpetaDeDatosLocales();
    ASSERT_FALSE(datos.empty());
    // Without HOME, XDG_DATA_HOME or LOCALAPPDATA: the system says where.
    EXPECT_EQ(carpetaDelPerfil(sinVariables()), datos + "\\com.dorvel.moltrex");
    // A variable does not move it while the system answers.
    EXPECT_EQ(
        carpetaDelPerfil([](const char*) -> std::optional<std::string> { return "D:\\otra"; }),
        datos + "\\com.dorvel.moltrex");
}

TEST(CarpetaDelPerfilEnWindows, UnaCarpetaConAcentosLlegaEnUtf8) {
    // The user's folder moved to a name outside ASCII, as the shell's settings allow.
    HKEY clave = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
                            L"Folders",
                            0, KEY_QUERY_VALUE | KEY_SET_VALUE, &clave),
              ERROR_SUCCESS);
    std::wstring anterior(1024, L'\0');
    DWORD tipo = 0;
    DWORD tamano = static_cast<DWORD>(anterior.size() * sizeof(wchar_t));
    const bool habia =
        RegQueryValueExW(clave, L"Local AppData", nullptr, &tipo,
                         reinterpret_cast<BYTE*>(anterior.data()), &tamano) == ERROR_SUCCESS;
    const std::wstring nueva = L"C:\\Datos de Begoña\\Local";
    CreateDirectoryW(L"C:\\Datos de Begoña", nullptr);
    CreateDirectoryW(nueva.c_str(), nullptr);
    RegSetValueExW(clave, L"Local AppData", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(nueva.c_str()),
                   static_cast<DWORD>((nueva.size() + 1) * sizeof(wchar_t)));
    const auto carpeta = carpetaDelPerfil(sinVariables());
    if (habia) {
        RegSetValueExW(clave, L"Local AppData", 0, tipo,
                       reinterpret_cast<const BYTE*>(anterior.data()), tamano);
    } else {
        RegDeleteValueW(clave, L"Local AppData");
    }
    RegCloseKey(clave);
    EXPECT_EQ(carpeta,
              "C:\\Datos de Bego\xC3\xB1"
              "a\\Local\\com.dorvel.moltrex");
}

std::wstring ancho(const std::string& texto) { return std::wstring(texto.begin(), texto.end()); }

TEST(RecursosDelEjecutable, IconoVersionYManifiesto) {
#ifndef MOLTREX_CON_RECURSOS
    FAIL() << "built without the executable's resources (no MOLTREX_ICONO_ICO)";
#else
    const HMODULE modulo = GetModuleHandleW(nullptr);
    // The icon, at the sizes the shell asks for, each drawn at its own size.
    for (const int lado : {16, 32, 48, 256}) {
        auto* icono = static_cast<HICON>(
            LoadImageW(modulo, MAKEINTRESOURCEW(1), IMAGE_ICON, lado, lado, LR_DEFAULTCOLOR));
        ASSERT_NE(icono, nullptr) << lado;
        ICONINFO informacion{};
        ASSERT_NE(GetIconInfo(icono, &informacion), 0);
        BITMAP mapa{};
        GetObjectW(informacion.hbmColor, sizeof mapa, &mapa);
        EXPECT_EQ(mapa.bmWidth, lado);
        DeleteObject(informacion.hbmColor);
        DeleteObject(informacion.hbmMask);
        DestroyIcon(icono);
    }

    // The version record, as the file's properties show it.
    std::wstring ruta(MAX_PATH, L'\0');
    ruta.resize(GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size())));
    const DWORD tamano = GetFileVersionInfoSizeW(ruta.c_str(), nullptr);
    ASSERT_GT(tamano, 0u);
    std::vector<BYTE> version(tamano);
    ASSERT_NE(GetFileVersionInfoW(ruta.c_str(), 0, tamano, version.data()), 0);
    const auto texto = [&](const wchar_t* nombre) {
        void* valor = nullptr;
        UINT largo = 0;
        const std::wstring clave = std::wstring(L"\\StringFileInfo\\0c0a04b0\\") + nombre;
        if (VerQueryValueW(version.data(), clave.c_str(), &valor, &largo) == 0)
            return std::wstring();
        return std::wstring(static_cast<const wchar_t*>(valor));
    };
    EXPECT_EQ(texto(L"ProductName"), L"moltrex");
    EXPECT_EQ(texto(L"ProductVersion"), ancho(MOLTREX_VERSION));
    EXPECT_EQ(texto(L"OriginalFilename"), L"moltrex.exe");
    void* fijo = nullptr;
    UINT largo = 0;
    ASSERT_NE(VerQueryValueW(version.data(), L"\\", &fijo, &largo), 0);
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(fijo)->dwFileType, static_cast<DWORD>(VFT_APP));

    // The manifest: as invoker, narrow strings in UTF-8.
    const HRSRC recurso = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(recurso, nullptr);
    const std::string manifiesto(
        static_cast<const char*>(LockResource(LoadResource(nullptr, recurso))),
        SizeofResource(nullptr, recurso));
    EXPECT_NE(manifiesto.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifiesto.find(">UTF-8</activeCodePage>"), std::string::npos);
#endif
}

}  // namespace
}  // namespace moltrex
