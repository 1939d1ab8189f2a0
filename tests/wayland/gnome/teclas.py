#!/usr/bin/env python3
"""Keys and clicks in a GNOME session, injected through Mutter's RemoteDesktop D-Bus API.

As a module: Entrada().tecla(47, True), .clic(x, y), .captura(path). As a helper that tests drive,
one order a line on standard input, one answer a line on standard output ("ok" or "error: ..."):

    tecla CODE 1|0      an evdev key code (KEY_V 47, KEY_M 50, KEY_LEFTCTRL 29) down or up
    clic X Y            the pointer to (X, Y) on the monitor and a left click there
    mover X Y           the pointer to (X, Y)
    boton CODE 1|0      a pointer button (BTN_LEFT 272) down or up
    captura PATH        a PNG of the screen (org.gnome.Shell.Screenshot)
    anadir [SECONDS]    waits for GNOME's "Add Keyboard Shortcuts" dialog (10 s at most) and
                        answers it with a click on its Add button ("ok X Y": where it clicked)
    compartir ROW       waits for the portal's "Share Screen" dialog, chooses its Window tab, the
                        window in ROW (0: the first listed; "juego": the game's, by its icon)
                        and Share
    cancelar            waits for the "Share Screen" dialog and cancels it
    espera MS           a pause

It answers "listo" once its sessions have started. Start it before the window that must have the
focus, and keep it running: a headless shell has no input device but the ones a remote-desktop
session makes, and Mutter focuses no window while there are none. Absolute pointer motion needs a
screen cast stream of the monitor, linked to the remote-desktop session; the stream needs PipeWire
running (nobody has to consume it). Mutter drops the first key and the first pointer event of
each remote-desktop session, so a warm-up press of Shift and a motion go first.

The dialog (GNOME Settings' provider of global shortcuts) opens centred on the monitor, 480 px
wide and as tall as its list: on the 1280x720 monitor its Add button is at (840, 268) with two
shortcuts and at (840, 296) with one. So the button is found on a screenshot: it is the only
"suggested-action" one, drawn in the accent blue #3584e4. Keys do not add: Enter opens the
focused shortcut's editor ("Set Shortcut"), Escape cancels (the bind answers 2 with no shortcuts).

The screen-cast portal's "Share Screen" dialog (xdg-desktop-portal-gnome 48) has Cancel and Share
in its header, Share in the accent blue while a display is chosen, which it is when the dialog
opens; everything else sits at fixed offsets from Share: the Window tab 339 px left and 112 px
down, the window list's rows (icon and title, 54 px apart) centred 282 px left, the first 174 px
down, and Cancel 562 px left.
"""

import sys
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

MUTTER_RD = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SC = "org.gnome.Mutter.ScreenCast"
KEY_LEFTSHIFT = 42
BTN_LEFT = 272
FUERA = (1279, 719)  # where the pointer rests: a corner with nothing in it
ACENTO = bytes((0x35, 0x84, 0xE4))


def fila_del_juego(captura, x, y):
    """The row of the "Share Screen" dialog's window list whose icon is GTK's default
    application icon, in blue (the game's window has no icon of its own); the other windows'
    rows show a grey placeholder. (x, y): where Share is."""
    imagen = GdkPixbuf.Pixbuf.new_from_file(captura)
    paso, canales = imagen.get_rowstride(), imagen.get_n_channels()
    datos = imagen.get_pixels()
    azules = []
    for fila in range(6):
        centro = int(y + 174 + 54 * fila)
        if centro + 16 >= imagen.get_height():
            break
        cuenta = 0
        for py in range(centro - 16, centro + 16):
            for px in range(int(x - 562), int(x - 530)):
                r, g, b = datos[py * paso + px * canales:py * paso + px * canales + 3]
                cuenta += b > r + 80
        azules.append(cuenta)
    mejor = max(range(len(azules)), key=lambda i: azules[i])
    if azules[mejor] < 50:
        raise RuntimeError(f"ninguna fila con el icono del juego: {azules}")
    return mejor


def boton_azul(captura):
    """(x, y) of the centre of the largest button in the accent blue in a screenshot, or None."""
    imagen = GdkPixbuf.Pixbuf.new_from_file(captura)
    ancho, alto = imagen.get_width(), imagen.get_height()
    paso, canales = imagen.get_rowstride(), imagen.get_n_channels()
    datos = imagen.get_pixels()
    filas = {}
    for y in range(alto):
        fila = datos[y * paso:y * paso + ancho * canales]
        if ACENTO not in fila:
            continue
        xs = [x // canales for x in range(0, ancho * canales, canales)
              if fila[x:x + 3] == ACENTO]
        if len(xs) >= 20:
            filas[y] = (xs[0], xs[-1])
    # The button's rows: the longest run of consecutive rows, as tall as a button.
    mejores, actuales = [], []
    for y in sorted(filas):
        actuales = actuales + [y] if actuales and y == actuales[-1] + 1 else [y]
        if len(actuales) > len(mejores):
            mejores = actuales
    if not 20 <= len(mejores) <= 60:
        return None
    izquierda = min(filas[y][0] for y in mejores)
    derecha = max(filas[y][1] for y in mejores)
    return (izquierda + derecha) / 2, (mejores[0] + mejores[-1]) / 2


class Entrada:
    def __init__(self, bus=None, espera=10.0):
        self.bus = bus or Gio.bus_get_sync(Gio.BusType.SESSION, None)
        (ruta_rd,) = self._llamar(MUTTER_RD, "/org/gnome/Mutter/RemoteDesktop",
                                  MUTTER_RD, "CreateSession", None, "(o)")
        self.sesion = ruta_rd
        id_rd = self.bus.call_sync(MUTTER_RD, ruta_rd, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (MUTTER_RD + ".Session", "SessionId")),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, -1,
                                   None).unpack()[0]
        (ruta_sc,) = self._llamar(
            MUTTER_SC, "/org/gnome/Mutter/ScreenCast", MUTTER_SC, "CreateSession",
            GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", id_rd)},)),
            "(o)")
        # "" is the primary monitor; its stream's coordinates are the monitor's.
        (self.flujo,) = self._llamar(MUTTER_SC, ruta_sc, MUTTER_SC + ".Session", "RecordMonitor",
                                     GLib.Variant("(sa{sv})", ("", {})), "(o)")
        nodo = []
        suscripcion = self.bus.signal_subscribe(
            MUTTER_SC, MUTTER_SC + ".Stream", "PipeWireStreamAdded", self.flujo, None,
            Gio.DBusSignalFlags.NONE, lambda *a: nodo.append(a[5].unpack()[0]))
        self._llamar(MUTTER_RD, ruta_rd, MUTTER_RD + ".Session", "Start", None, None)
        limite = time.monotonic() + espera
        contexto = GLib.MainContext.default()
        while not nodo:
            if time.monotonic() > limite:
                raise RuntimeError("el flujo de la pantalla no llegó a PipeWire")
            contexto.iteration(False) or time.sleep(0.01)
        self.bus.signal_unsubscribe(suscripcion)
        self.tecla(KEY_LEFTSHIFT, True)
        self.tecla(KEY_LEFTSHIFT, False)
        self.mover(*FUERA)

    def _llamar(self, destino, ruta, interfaz, metodo, argumentos, tipo):
        respuesta = self.bus.call_sync(destino, ruta, interfaz, metodo, argumentos,
                                       GLib.VariantType(tipo) if tipo else None,
                                       Gio.DBusCallFlags.NONE, -1, None)
        return respuesta.unpack() if respuesta is not None else ()

    def _sesion(self, metodo, firma, *valores):
        self._llamar(MUTTER_RD, self.sesion, MUTTER_RD + ".Session", metodo,
                     GLib.Variant(firma, valores), None)

    def tecla(self, codigo, abajo):
        self._sesion("NotifyKeyboardKeycode", "(ub)", int(codigo), bool(abajo))

    def mover(self, x, y):
        self._sesion("NotifyPointerMotionAbsolute", "(sdd)", self.flujo, float(x), float(y))

    def boton(self, codigo, abajo):
        self._sesion("NotifyPointerButton", "(ib)", int(codigo), bool(abajo))

    def clic(self, x, y):
        self.mover(x, y)
        time.sleep(0.05)
        self.boton(BTN_LEFT, True)
        time.sleep(0.05)
        self.boton(BTN_LEFT, False)

    def captura(self, ruta):
        # The shell takes screenshots only for a few callers, known by their bus names.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", ("org.gnome.Screenshot", 0)), None,
                           Gio.DBusCallFlags.NONE, -1, None)
        ok, _ = self._llamar("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                             "org.gnome.Shell.Screenshot", "Screenshot",
                             GLib.Variant("(bbs)", (False, False, ruta)), "(bs)")
        if not ok:
            raise RuntimeError("la captura falló")

    def anadir(self, segundos=10.0, ruta="/tmp/moltrex-teclas-captura.png"):
        """Answers the "Add Keyboard Shortcuts" dialog: waits for its Add button, clicks it and
        waits for it to go. Returns where it clicked."""
        limite = time.monotonic() + segundos
        clic = None
        while time.monotonic() < limite:
            self.captura(ruta)
            boton = boton_azul(ruta)
            if boton is None and clic:
                return clic
            if boton:
                clic = boton
                self.clic(*boton)
                # Off the button: a hovered button is drawn in another blue.
                self.mover(*FUERA)
            time.sleep(0.2)
        raise RuntimeError("el diálogo de atajos no apareció" if clic is None
                           else "el diálogo de atajos no se cerró")

    def _responder_dialogo_de_pantalla(self, responder, segundos, ruta):
        """Waits for the "Share Screen" dialog, then RESPONDER(x, y of Share) until it goes: the
        dialog slides in as it opens, and a click while it moves lands elsewhere."""
        limite = time.monotonic() + segundos
        visto = False
        while time.monotonic() < limite:
            self.captura(ruta)
            boton = boton_azul(ruta)
            if boton is None and visto:
                return
            if boton:
                if not visto:
                    # Until it has slid in.
                    visto = True
                    time.sleep(1.0)
                    continue
                responder(*boton)
                self.mover(*FUERA)
                time.sleep(1.0)
            else:
                time.sleep(0.2)
        raise RuntimeError("el diálogo de compartir pantalla no apareció" if not visto
                           else "el diálogo de compartir pantalla no se cerró")

    def compartir(self, fila, segundos=20.0, ruta="/tmp/moltrex-teclas-captura.png"):
        """Answers the "Share Screen" dialog with the window in FILA. Each step is checked on
        the screen: Share goes pale once the Window tab is chosen, blue again once a row is."""
        def azul():
            self.captura(ruta)
            return boton_azul(ruta)

        def responder(x, y):
            for _ in range(5):
                self.clic(x - 339, y + 112)
                self.mover(*FUERA)
                time.sleep(0.5)
                if azul() is None:
                    break
            else:
                raise RuntimeError("la pestaña Window no se eligió")
            elegida = fila_del_juego(ruta, x, y) if fila == "juego" else fila
            self.clic(x - 282, y + 174 + 54 * elegida)
            self.mover(*FUERA)
            time.sleep(0.5)
            if azul() is None:
                raise RuntimeError(f"la ventana de la fila {elegida} no se eligió")
            self.clic(x, y)
        self._responder_dialogo_de_pantalla(responder, segundos, ruta)

    def cancelar(self, segundos=20.0, ruta="/tmp/moltrex-teclas-captura.png"):
        self._responder_dialogo_de_pantalla(lambda x, y: self.clic(x - 562, y), segundos, ruta)

    def cerrar(self):
        try:
            self._llamar(MUTTER_RD, self.sesion, MUTTER_RD + ".Session", "Stop", None, None)
        except GLib.Error:
            pass


def servir(entrada, lineas, salida):
    for linea in lineas:
        partes = linea.split()
        if not partes:
            continue
        orden, argumentos = partes[0], partes[1:]
        try:
            if orden == "tecla":
                entrada.tecla(int(argumentos[0]), argumentos[1] == "1")
            elif orden == "boton":
                entrada.boton(int(argumentos[0]), argumentos[1] == "1")
            elif orden == "clic":
                entrada.clic(float(argumentos[0]), float(argumentos[1]))
            elif orden == "mover":
                entrada.mover(float(argumentos[0]), float(argumentos[1]))
            elif orden == "captura":
                entrada.captura(argumentos[0])
            elif orden == "anadir":
                x, y = entrada.anadir(*(float(a) for a in argumentos[:1]))
                print(f"ok {x:.0f} {y:.0f}", file=salida, flush=True)
                continue
            elif orden == "compartir":
                entrada.compartir(argumentos[0] if argumentos[0] == "juego" else int(argumentos[0]))
            elif orden == "cancelar":
                entrada.cancelar()
            elif orden == "espera":
                time.sleep(int(argumentos[0]) / 1000)
            else:
                raise ValueError(f"orden desconocida: {orden}")
            print("ok", file=salida, flush=True)
        except (GLib.Error, ValueError, IndexError, RuntimeError) as error:
            print(f"error: {error}", file=salida, flush=True)


if __name__ == "__main__":
    entrada = Entrada()
    print("listo", flush=True)
    try:
        servir(entrada, sys.stdin, sys.stdout)
    finally:
        entrada.cerrar()
