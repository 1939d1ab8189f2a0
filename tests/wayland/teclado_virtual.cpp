// A keyboard for a Wayland compositor's seat, for tests: it uploads the standard "us" keymap
// (evdev rules, pc105) and presses and releases keys by their evdev codes, keeping the
// modifiers' state as a real keyboard would. It reads lines on standard input:
//   abajo <evdev code>    arriba <evdev code>
// and answers "ok" once the compositor has the event, or "error: ..." and goes on.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// Starts empty and is filled by alAnunciar while main waits in its first roundtrip; main goes on
// only if both pointers were set.
struct Globales {
    wl_seat* asiento = nullptr;
    zwp_virtual_keyboard_manager_v1* gestor = nullptr;
};

// libwayland calls this for each global the compositor announces; datos is the Globales that main
// handed to wl_registry_add_listener.
void alAnunciar(void* datos, wl_registry* registro, uint32_t nombre, const char* interfaz,
                uint32_t) {
    auto* globales = static_cast<Globales*>(datos);
    // With several seats the first one announced is kept, since a later one finds asiento already
    // set.
    if (std::strcmp(interfaz, wl_seat_interface.name) == 0 && globales->asiento == nullptr) {
        globales->asiento =
            static_cast<wl_seat*>(wl_registry_bind(registro, nombre, &wl_seat_interface, 1));
    } else if (std::strcmp(interfaz, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globales->gestor = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registro, nombre, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

// Does nothing, but must exist: libwayland aborts when an event arrives whose listener entry is
// null.
void alRetirar(void*, wl_registry*, uint32_t) {}

// Entries follow the protocol's event order, global and then global_remove. libwayland keeps the
// pointer and not a copy, so this has to outlive the registry.
const wl_registry_listener kOyenteDelRegistro{alAnunciar, alRetirar};

// Writes to stderr because stdout carries the answers the caller reads; the 1 it returns becomes
// main's exit status.
int fallar(const char* motivo) {
    std::fprintf(stderr, "teclado_virtual: %s\n", motivo);
    return 1;
}

}  // namespace

int main() {
    wl_display* pantalla = wl_display_connect(nullptr);
    if (pantalla == nullptr) return fallar("no hay pantalla Wayland (WAYLAND_DISPLAY)");
    Globales globales;
    wl_registry* registro = wl_display_get_registry(pantalla);
    wl_registry_add_listener(registro, &kOyenteDelRegistro, &globales);
    // Globales is filled by events, so without this wait both pointers would still be null at the
    // check below.
    wl_display_roundtrip(pantalla);
    if (globales.asiento == nullptr || globales.gestor == nullptr) {
        return fallar("el compositor no ofrece un asiento con teclados virtuales");
    }
    zwp_virtual_keyboard_v1* teclado =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globales.gestor, globales.asiento);

    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> contexto(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    const xkb_rule_names nombres{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> mapa(
        xkb_keymap_new_from_names(contexto.get(), &nombres, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!mapa) return fallar("no se pudo compilar el mapa de teclas us");
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> estado(xkb_state_new(mapa.get()),
                                                                  &xkb_state_unref);
    // xkbcommon allocates this string with malloc and leaves it to the caller, hence free as the
    // deleter.
    std::unique_ptr<char, decltype(&std::free)> texto(
        xkb_keymap_get_as_string(mapa.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
    // The terminating null is part of the keymap sent: a text of 5 characters gives 6 bytes.
    const std::size_t largo = std::strlen(texto.get()) + 1;
    const int archivo = memfd_create("mapa-de-teclas", MFD_CLOEXEC);
    if (archivo < 0 || write(archivo, texto.get(), largo) != static_cast<ssize_t>(largo)) {
        return fallar("no se pudo escribir el mapa de teclas");
    }
    // Has to precede the first key, as the protocol makes a key without a keymap an error.
    zwp_virtual_keyboard_v1_keymap(teclado, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, archivo,
                                   static_cast<uint32_t>(largo));
    // libwayland duplicated the descriptor when it queued the request, so this copy can go before
    // anything is flushed.
    close(archivo);
    wl_display_roundtrip(pantalla);
    // Printed after the roundtrip and flushed by endl, so a caller on a pipe can wait for it
    // before sending keys.
    std::cout << "listo" << std::endl;

    const auto inicio = std::chrono::steady_clock::now();
    std::string linea;
    while (std::getline(std::cin, linea)) {
        std::istringstream partes(linea);
        std::string accion;
        uint32_t codigo = 0;
        // "abajo 30" passes; "abajo", "abajo x", "pulsa 30" and an empty line get the error. Each
        // line read gets one answer, which lets the caller pair them.
        if (!(partes >> accion >> codigo) || (accion != "abajo" && accion != "arriba")) {
            std::cout << "error: se esperaba «abajo N» o «arriba N»" << std::endl;
            continue;
        }
        const bool abajo = accion == "abajo";
        // Milliseconds since the loop began; the protocol leaves the time base open. The 32 bits
        // wrap after about 49 days.
        const auto ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - inicio)
                                                  .count());
        zwp_virtual_keyboard_v1_key(
            teclado, ms, codigo,
            abajo ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // xkbcommon numbers keys as X does: the evdev code plus 8.
        xkb_state_update_key(estado.get(), codigo + 8, abajo ? XKB_KEY_DOWN : XKB_KEY_UP);
        // The client reports modifiers itself, so this follows each key, after the state has taken
        // it in. With Left Shift, "abajo 42" updates key 50 and sends depressed mask 1; "arriba
        // 42" brings it back to 0.
        zwp_virtual_keyboard_v1_modifiers(
            teclado, xkb_state_serialize_mods(estado.get(), XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(estado.get(), XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(estado.get(), XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(estado.get(), XKB_STATE_LAYOUT_EFFECTIVE));
        // Flushes both requests and waits until the compositor has handled them, which is what
        // "ok" promises. Unlike a malformed line, a lost connection ends the program.
        if (wl_display_roundtrip(pantalla) < 0) return fallar("el compositor cerró la conexión");
        std::cout << "ok" << std::endl;
    }
    // Reached when standard input ends. The proxy goes before the display it belongs to.
    zwp_virtual_keyboard_v1_destroy(teclado);
    wl_display_disconnect(pantalla);
    return 0;
}
