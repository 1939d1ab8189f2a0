#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <memory>

#include "carpetas.h"

namespace moltrex {

namespace {

// The system's wide text as UTF-8, the encoding the rest of the program uses.
std::optional<std::string> utf8(const wchar_t* ancho) {
    const int tamano = WideCharToMultiByte(CP_UTF8, 0, ancho, -1, nullptr, 0, nullptr, nullptr);
    if (tamano <= 1) return std::nullopt;
    std::string texto(static_cast<std::size_t>(tamano), '\0');
    WideCharToMultiByte(CP_UTF8, 0, ancho, -1, texto.data(), tamano, nullptr, nullptr);
    texto.resize(static_cast<std::size_t>(tamano - 1));
    return texto;
}

std::optional<std::string> datosLocales() {
    PWSTR ruta = nullptr;
    const HRESULT resultado = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &ruta);
    // The buffer is the caller's to free whether the call succeeded or not.
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> liberar(ruta, &CoTaskMemFree);
    if (FAILED(resultado) || ruta == nullptr) return std::nullopt;
    return utf8(ruta);
}

}  // namespace

std::optional<std::string> carpetaDelPerfil(const LeerVariable& leer) {
    auto base = datosLocales();
    if (!base) {
        if (auto variable = leer("LOCALAPPDATA"); variable && !variable->empty()) base = variable;
    }
    if (!base) return std::nullopt;
    return *base + "\\" + kIdentificador;
}

}  // namespace moltrex
