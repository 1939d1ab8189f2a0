#!/usr/bin/env python3
"""A native Wayland window (GTK 4) to hold the keyboard focus in the test session.

It prints "foco 1" / "foco 0" when it gains or loses the focus, and "tecla NAME" for each key it
receives, so a test can tell that a bound key went to the portal and not to the focused window.
With --roja it is a game's window in pure red (#ff0000), titled "Juego de prueba", for the
screen-share suites to find in the frames a person receives. With --cambiante the game moves:
it draws a new frame at every frame of the display, turns green for half of every second and red for the other half,
plays a 440 Hz tone through the session's sound server (pacat) exactly while green, and prints
"cambio EPOCH_MS verde|rojo" when a frame of the new colour has been drawn, for the benchmarks
to time what a person receives against it.
"""

import math
import struct
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Gdk", "4.0")
gi.require_version("Gtk", "4.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def decir(texto):
    print(texto, flush=True)


ROJA = "--roja" in sys.argv or "--cambiante" in sys.argv
CAMBIANTE = "--cambiante" in sys.argv
MUESTREO = 48000


class Juego:
    """The moving game: its colour, and its tone in step with it."""

    def __init__(self):
        self.verde = False
        self.anunciado = None
        self.sonido = subprocess.Popen(
            ["pacat", "--playback", "--raw", "--format=s16le", f"--rate={MUESTREO}",
             "--channels=1", "--latency-msec=20", "--client-name=Juego de prueba"],
            stdin=subprocess.PIPE)
        threading.Thread(target=self._sonar, daemon=True).start()

    def _sonar(self):
        # 10 ms at a time, paced by the clock; the tone's phase runs on across chunks.
        trozo = MUESTREO // 100
        tono = [int(12000 * math.sin(2 * math.pi * 440 * i / MUESTREO)) for i in range(MUESTREO)]
        silencio = bytes(trozo * 2)
        fase = 0
        siguiente = time.monotonic()
        while True:
            if self.verde:
                muestras = [tono[(fase + i) % MUESTREO] for i in range(trozo)]
                fase = (fase + trozo) % MUESTREO
                datos = struct.pack(f"<{trozo}h", *muestras)
            else:
                datos = silencio
            self.sonido.stdin.write(datos)
            self.sonido.stdin.flush()
            siguiente += 0.01
            time.sleep(max(0.0, siguiente - time.monotonic()))

    def tic(self, area, _reloj):
        self.verde = (time.time() % 1.0) < 0.5
        # A colour a shade off every other frame: every frame is new to the compositor.
        self.cuadro = getattr(self, "cuadro", 0) ^ 1
        area.set_css_classes([f"{'verde' if self.verde else 'rojo'}{self.cuadro}"])
        return True

    def pintado(self, _reloj):
        if self.anunciado != self.verde:
            self.anunciado = self.verde
            decir(f"cambio {int(time.time() * 1000)} {'verde' if self.verde else 'rojo'}")


def al_activar(aplicacion):
    titulo = "Juego de prueba" if ROJA else "Ventana de prueba"
    ventana = Gtk.ApplicationWindow(application=aplicacion, title=titulo)
    ventana.set_default_size(400, 240)
    if CAMBIANTE:
        juego = Juego()
        estilo = Gtk.CssProvider()
        estilo.load_from_data(b".rojo0 { background: #ff0000; } .rojo1 { background: #fe0000; }"
                              b".verde0 { background: #00ff00; } .verde1 { background: #00fe00; }")
        Gtk.StyleContext.add_provider_for_display(Gdk.Display.get_default(), estilo,
                                                  Gtk.STYLE_PROVIDER_PRIORITY_USER)
        area = Gtk.Box(hexpand=True, vexpand=True)
        area.add_tick_callback(juego.tic)
        ventana.set_child(area)
        ventana.connect("realize", lambda v: v.get_frame_clock().connect("after-paint", juego.pintado))
    elif ROJA:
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
