/*
 * Shows the failure in an error box and waits until the user closes it; with no screen to show it
 * on, it returns at once.
 */
#include <windows.h>

#include "arranque.h"
#include "aviso_de_arranque.h"

namespace moltrex {

void avisarFalloDeArranque(const std::string& texto) {
    // Without the interactive desktop the box would wait, unseen, for ever.
    if (faltaDePantalla([](const char*) -> std::optional<std::string> { return std::nullopt; })) {
        return;
    }
    // The first call only measures. The length excludes the terminator, which std::wstring adds by
    // itself.
    const int tamano =
        MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
    std::wstring ancho(static_cast<std::size_t>(tamano), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), ancho.data(),
                        tamano);
    MessageBoxW(nullptr, ancho.c_str(), L"moltrex", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace moltrex
