#pragma once

#include <string_view>

namespace moltrex {

// How the host hears the call's shortcuts while another program has the focus.
enum class FormaDeAtajos {
    x11,      // key grabs and raw key events of the X server
    windows,  // the system's hot keys and key state
    portal,   // the desktop's global-shortcuts portal: the desktop owns the keys
    orden,    // commands the user binds in the desktop (`moltrex --silenciar`...)
    ninguna,  // nothing hears them: only the window's own keys
};

// What a Linux session offers, as the host finds it at start.
struct SesionDeEscritorio {
    bool wayland = false;    // a Wayland session (native windows never reach X11)
    bool pantallaX = false;  // an X server answers
    bool portal = false;     // the portal offers global shortcuts
    bool canal = false;      // the local channel for the commands could be opened
};

// On Wayland the portal, else the commands; X11 only in an X11 session, because on XWayland it
// hears keys only while an X11 window has the focus.
FormaDeAtajos elegirFormaDeAtajos(const SesionDeEscritorio& sesion);

// The name the page knows the form by.
std::string_view nombreDeForma(FormaDeAtajos forma);

}  // namespace moltrex
