#!/usr/bin/env python3
"""Proof that the GlobalShortcuts portal works in the headless GNOME session end to end.

    bash scripts/gnome-sin-pantalla.sh correr python3 tests/wayland/gnome/portal.py

A native window (ventana.py) holds the focus. This client registers as a host app (its desktop
file goes into ~/.local/share/applications: the portal knows a host app by it), opens a session,
binds "hablar" (preferred trigger "v") and "silenciar" ("CTRL+m"), answers GNOME's "Add Keyboard
Shortcuts" dialog with a click on its Add button, then holds V and presses Ctrl+M through Mutter's
RemoteDesktop (teclas.py) and checks the Activated/Deactivated signals. It prints what it sees,
with times in milliseconds since it started, and exits 0 only if all of it happened.
"""

import os
import queue
import subprocess
import sys
import threading
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from teclas import Entrada  # noqa: E402

APP_ID = "com.dorvel.moltrex.PruebaDelPortal"
PORTAL = "org.freedesktop.portal.Desktop"
RUTA = "/org/freedesktop/portal/desktop"
ATAJOS = "org.freedesktop.portal.GlobalShortcuts"
KEY_LEFTCTRL, KEY_V, KEY_M = 29, 47, 50
INICIO = time.monotonic()


def ms():
    return int((time.monotonic() - INICIO) * 1000)


def decir(texto):
    print(f"[{ms():6d} ms] {texto}", flush=True)


def bombear(segundos, hasta=lambda: False):
    """Runs the main loop's pending work for up to SECONDS, or until HASTA() holds."""
    contexto = GLib.MainContext.default()
    limite = time.monotonic() + segundos
    while time.monotonic() < limite and not hasta():
        if not contexto.iteration(False):
            time.sleep(0.002)
    return hasta()


def instalar_archivo_de_escritorio():
    carpeta = os.path.join(GLib.get_user_data_dir(), "applications")
    os.makedirs(carpeta, exist_ok=True)
    # Exec's program must be on the path, or GIO takes the file for a broken one.
    with open(os.path.join(carpeta, APP_ID + ".desktop"), "w") as archivo:
        archivo.write("[Desktop Entry]\nType=Application\nName=Prueba del portal\n"
                      "Exec=python3 %f\nNoDisplay=true\n")


class Cliente:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        remitente = self.bus.get_unique_name()[1:].replace(".", "_")
        self.prefijo = f"{RUTA}/request/{remitente}/"
        self.fichas = 0
        self.eventos = []
        self.bus.signal_subscribe(PORTAL, ATAJOS, None, RUTA, None, Gio.DBusSignalFlags.NONE,
                                  self._senal)

    def _senal(self, _bus, _remitente, _ruta, _interfaz, nombre, parametros):
        if nombre in ("Activated", "Deactivated"):
            _sesion, atajo, marca, _opciones = parametros.unpack()
            self.eventos.append((nombre, atajo))
            decir(f"{nombre} {atajo} (marca del compositor {marca} ms)")
        elif nombre == "ShortcutsChanged":
            decir(f"ShortcutsChanged {parametros.unpack()[1]}")

    def llamar(self, interfaz, metodo, argumentos, tipo="(o)"):
        return self.bus.call_sync(PORTAL, RUTA, interfaz, metodo, argumentos,
                                  GLib.VariantType(tipo) if tipo else None,
                                  Gio.DBusCallFlags.NONE, -1, None).unpack()

    def pedir(self, metodo, argumentos, opciones, antes=None):
        """A portal request: METHOD with a handle token, then its Response (code, results).
        ANTES(), if given, runs between the call and the wait for the response."""
        self.fichas += 1
        ficha = f"moltrex{self.fichas}"
        respuesta = []
        suscripcion = self.bus.signal_subscribe(
            PORTAL, "org.freedesktop.portal.Request", "Response", self.prefijo + ficha, None,
            Gio.DBusSignalFlags.NONE, lambda *a: respuesta.append(a[5].unpack()))
        opciones = dict(opciones, handle_token=GLib.Variant("s", ficha))
        self.llamar(ATAJOS, metodo, GLib.Variant(argumentos[0], argumentos[1] + (opciones,)))
        if antes:
            antes()
        bombear(60, lambda: bool(respuesta))
        self.bus.signal_unsubscribe(suscripcion)
        if not respuesta:
            raise RuntimeError(f"{metodo}: sin respuesta")
        return respuesta[0]


class Ventana:
    """ventana.py, its lines read by a thread of their own."""

    def __init__(self):
        self.proceso = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "ventana.py")],
            stdout=subprocess.PIPE, text=True)
        self.lineas = queue.Queue()
        self.teclas = []
        threading.Thread(target=self._leer, daemon=True).start()

    def _leer(self):
        for linea in self.proceso.stdout:
            linea = linea.strip()
            if linea.startswith("tecla "):
                self.teclas.append(linea[6:])
            self.lineas.put(linea)

    def esperar(self, esperada, segundos=10):
        limite = time.monotonic() + segundos
        while (queda := limite - time.monotonic()) > 0:
            try:
                if self.lineas.get(timeout=queda) == esperada:
                    return True
            except queue.Empty:
                break
        return False

    def cerrar(self):
        self.proceso.terminate()
        self.proceso.wait()


def probar(entrada, ventana):
    if not ventana.esperar("foco 1"):
        decir("la ventana no tomó el foco")
        return 1
    decir("la ventana nativa tiene el foco")
    instalar_archivo_de_escritorio()
    cliente = Cliente()
    cliente.llamar("org.freedesktop.host.portal.Registry", "Register",
                   GLib.Variant("(sa{sv})", (APP_ID, {})), None)
    version = cliente.bus.call_sync(PORTAL, RUTA, "org.freedesktop.DBus.Properties", "Get",
                                    GLib.Variant("(ss)", (ATAJOS, "version")),
                                    GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, -1,
                                    None).unpack()[0]
    decir(f"registrada como {APP_ID}; GlobalShortcuts versión {version}")

    codigo, resultados = cliente.pedir(
        "CreateSession", ("(a{sv})", ()),
        {"session_handle_token": GLib.Variant("s", "moltrex")})
    if codigo != 0:
        decir(f"CreateSession respondió {codigo}")
        return 1
    sesion = resultados["session_handle"]
    decir(f"sesión {sesion}")

    atajos = [("hablar", {"description": GLib.Variant("s", "Pulsar para hablar"),
                          "preferred_trigger": GLib.Variant("s", "v")}),
              ("silenciar", {"description": GLib.Variant("s", "Silenciar el micrófono"),
                             "preferred_trigger": GLib.Variant("s", "CTRL+m")})]

    def contestar_dialogo():
        x, y = entrada.anadir()
        decir(f"diálogo «Add Keyboard Shortcuts»: clic en su botón Add, en ({x:.0f}, {y:.0f})")

    codigo, resultados = cliente.pedir(
        "BindShortcuts", ("(oa(sa{sv})sa{sv})", (sesion, atajos, "")), {},
        antes=contestar_dialogo)
    # GNOME's back end 48.0 (Debian 13) answers every BindShortcuts with code 2 though it bound
    # them (an unset variable, set since 49): what was bound is in the results all the same.
    decir(f"BindShortcuts respondió {codigo}")
    atados = {atajo: datos.get("trigger_description")
              for atajo, datos in resultados.get("shortcuts", [])}
    for atajo, descripcion in atados.items():
        decir(f"atado {atajo}: {descripcion!r}")
    if atados != {"hablar": "Press v", "silenciar": "Press <Control>m"}:
        decir("FALLÓ: no se ataron los dos atajos")
        return 1

    if not ventana.esperar("foco 1", 5):
        decir("la ventana no recuperó el foco")
        return 1
    decir("la ventana nativa tiene el foco otra vez")

    decir("V abajo")
    entrada.tecla(KEY_V, True)
    bombear(0.3)
    decir("V arriba")
    entrada.tecla(KEY_V, False)
    bombear(0.3)
    decir("Ctrl+M")
    entrada.tecla(KEY_LEFTCTRL, True)
    entrada.tecla(KEY_M, True)
    bombear(0.1)
    entrada.tecla(KEY_M, False)
    entrada.tecla(KEY_LEFTCTRL, False)
    bombear(0.5)

    esperados = [("Activated", "hablar"), ("Deactivated", "hablar"),
                 ("Activated", "silenciar"), ("Deactivated", "silenciar")]
    if cliente.eventos != esperados:
        decir(f"FALLÓ: se esperaba {esperados}, llegó {cliente.eventos}")
        return 1
    # A bound key goes to the portal instead of the focused window.
    if {"v", "m"} & set(ventana.teclas):
        decir(f"FALLÓ: la ventana recibió {ventana.teclas}")
        return 1
    decir("bien: V y Ctrl+M llegaron al portal, pulsadas y soltadas")
    return 0


def main():
    # Input devices first: with none, as in a headless shell before any remote-desktop session,
    # Mutter gives no window the focus (and takes it back when the last one goes).
    entrada = Entrada()
    ventana = Ventana()
    try:
        return probar(entrada, ventana)
    finally:
        ventana.cerrar()
        entrada.cerrar()


if __name__ == "__main__":
    sys.exit(main())
