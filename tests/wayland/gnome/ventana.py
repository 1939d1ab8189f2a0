#!/usr/bin/env python3
"""A native Wayland window (GTK 4) to hold the keyboard focus in the test session.

It prints "foco 1" / "foco 0" when it gains or loses the focus, and "tecla NAME" for each key it
receives, so a test can tell that a bound key went to the portal and not to the focused window.
With --roja it is a game's window in pure red (#ff0000), titled "Juego de prueba", for the
screen-share suites to find in the frames a person receives.
"""

import sys

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def decir(texto):
    print(texto, flush=True)


ROJA = "--roja" in sys.argv


def al_activar(aplicacion):
    titulo = "Juego de prueba" if ROJA else "Ventana de prueba"
    ventana = Gtk.ApplicationWindow(application=aplicacion, title=titulo)
    ventana.set_default_size(400, 240)
    if ROJA:
        estilo = Gtk.CssProvider()
        estilo.load_from_data(b"window, window * { background: #ff0000; }")
        Gtk.StyleContext.add_provider_for_display(Gdk.Display.get_default(), estilo,
                                                  Gtk.STYLE_PROVIDER_PRIORITY_USER)
    else:
        ventana.set_child(Gtk.Label(label=titulo))
    teclado = Gtk.EventControllerKey()
    teclado.connect("key-pressed",
                    lambda _c, valor, _codigo, _estado: decir(f"tecla {Gdk.keyval_name(valor)}"))
    ventana.add_controller(teclado)
    ventana.connect("notify::is-active", lambda v, _p: decir(f"foco {int(v.is_active())}"))
    ventana.present()


if __name__ == "__main__":
    aplicacion = Gtk.Application(application_id="com.dorvel.moltrex.JuegoDePrueba" if ROJA
                                 else "com.dorvel.moltrex.VentanaDePrueba")
    aplicacion.connect("activate", al_activar)
    sys.exit(aplicacion.run([]))
