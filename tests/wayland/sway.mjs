// A headless sway session (wlroots' headless backend, XWayland on) for the Wayland suites, run
// as an ordinary user, since sway refuses to start as root: the user `nobody` when the suite runs
// as root, the suite's own user otherwise. Everything that talks to the session (the host, a
// native window to hold the focus, the virtual keyboard, swaymsg) runs as that user, with a
// runtime folder of its own (mode 0700) and `moltrex` on its PATH, as an installed app is. The
// checkout may sit where that user cannot read (root's home): the programs and files the
// session's user needs are copies in the session's own folder (`propio`).
//
// With `{ portal: true }` the session also has what a desktop's screen share needs: a session bus,
// PipeWire with WirePlumber, and the screen-cast portal with its wlroots backend, which shares the
// one headless output without asking (no chooser), all as the session's user.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';
import { arbol, detener, entornoDeDibujo, FUENTES, hasta, raiz, vivo } from '../comun/ayudas.mjs';

export const tecladoVirtual = process.env.MOLTREX_TECLADO_VIRTUAL ?? join(raiz, 'build', 'desarrollo', 'tests', 'teclado_virtual');

// evdev codes of the keys the suites press.
export const TECLA = { V: 47, M: 50, CONTROL_IZQUIERDO: 29 };

const NADIE = 65534;
const comoRoot = process.getuid?.() === 0;

export class Sway {
  static async abrir(ejecutable, { portal = false } = {}) {
    const sway = new Sway();
    sway.portal = portal;
    sway.base = mkdtempSync(join(tmpdir(), 'moltrex-sway-'));
    sway.tiempo = join(sway.base, 'tiempo');
    sway.casa = join(sway.base, 'casa');
    sway.datos = join(sway.base, 'datos');
    sway.programas = join(sway.base, 'programas');
    for (const carpeta of [sway.tiempo, sway.casa, sway.datos, sway.programas]) mkdirSync(carpeta);
    chmodSync(sway.tiempo, 0o700);
    writeFileSync(join(sway.base, 'sway.conf'), 'output HEADLESS-1 resolution 1280x720\nxwayland enable\n');
    if (comoRoot) {
      for (const ruta of [sway.base, sway.tiempo, sway.casa, sway.datos, sway.programas]) chownSync(ruta, NADIE, NADIE);
    }
    sway.moltrex = sway.propio(ejecutable, join(sway.programas, 'moltrex'));
    sway.teclado_ = sway.propio(tecladoVirtual);
    sway.fuentes = sway.propio(FUENTES);
    sway.salida = '';
    sway.proceso = sway.lanzar('sway', ['-c', join(sway.base, 'sway.conf')], {
      WLR_BACKENDS: 'headless',
      WLR_LIBINPUT_NO_DEVICES: '1',
      WLR_RENDERER: 'pixman',
    });
    sway.proceso.stderr.on('data', (t) => (sway.salida += t));
    await hasta(
      () => {
        if (!vivo(sway.proceso)) throw new Error(`sway terminó:\n${sway.salida}`);
        return existsSync(join(sway.tiempo, 'wayland-1')) && readdirSync(sway.tiempo).some((n) => n.startsWith('sway-ipc.'));
      },
      { que: 'sway en marcha' },
    );
    sway.ipc = join(sway.tiempo, readdirSync(sway.tiempo).find((n) => n.startsWith('sway-ipc.')));
    if (portal) await sway.abrirPortal();
    return sway;
  }

  // The session bus, PipeWire, WirePlumber and the portal, each kept with what it printed
  // (`servicios`), up once the portal answers for the screen cast.
  async abrirPortal() {
    const configuracion = join(this.casa, '.config', 'xdg-desktop-portal-wlr');
    mkdirSync(configuracion, { recursive: true });
    // The output named, no chooser: the share starts without a dialog.
    writeFileSync(join(configuracion, 'config'), '[screencast]\noutput_name=HEADLESS-1\nchooser_type=none\nmax_fps=30\n');
    if (comoRoot) {
      for (const ruta of [join(this.casa, '.config'), configuracion, join(configuracion, 'config')]) chownSync(ruta, NADIE, NADIE);
    }
    this.servicios = [];
    const servicio = (nombre, programa, argumentos, extra = {}) => {
      const proceso = this.lanzar(programa, argumentos, extra);
      const registro = { nombre, proceso, salida: '' };
      proceso.stdout.on('data', (t) => (registro.salida += t));
      proceso.stderr.on('data', (t) => (registro.salida += t));
      this.servicios.push(registro);
      return registro;
    };
    const enMarcha = (registro, comprobar, que) =>
      hasta(
        () => {
          if (!vivo(registro.proceso)) throw new Error(`${registro.nombre} terminó:\n${registro.salida}`);
          return comprobar();
        },
        { ms: 15000, que },
      );
    // A bus of the session's own that starts nothing but the permission store by itself: the
    // portals below are this session's processes, not ones the bus would start on the first
    // question for them (PipeWire asks for the portal as soon as it starts).
    const activables = join(this.base, 'activables');
    mkdirSync(activables);
    copyFileSync('/usr/share/dbus-1/services/org.freedesktop.impl.portal.PermissionStore.service',
      join(activables, 'org.freedesktop.impl.portal.PermissionStore.service'));
    writeFileSync(join(this.base, 'bus.conf'), `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>${this.bus}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${activables}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
    if (comoRoot) {
      for (const ruta of [activables, join(this.base, 'bus.conf')]) chownSync(ruta, NADIE, NADIE);
    }
    const bus = servicio('dbus-daemon', 'dbus-daemon', ['--nofork', '--nopidfile', `--config-file=${join(this.base, 'bus.conf')}`]);
    await enMarcha(bus, () => existsSync(join(this.tiempo, 'bus')), 'el bus de la sesión');
    const pipewire = servicio('pipewire', 'pipewire', []);
    await enMarcha(pipewire, () => existsSync(join(this.tiempo, 'pipewire-0')), 'PipeWire');
    servicio('wireplumber', 'wireplumber', []);
    // Debian 12's backend casts nothing from a compositor drawn without a GPU unless its frames
    // name a dmabuf format too (tests/wayland/sway/formato_dmabuf.c says why).
    const formatoDmabuf = join(this.base, 'formato_dmabuf.so');
    execFileSync('cc', ['-shared', '-fPIC', '-O2', '-o', formatoDmabuf, join(raiz, 'tests', 'wayland', 'sway', 'formato_dmabuf.c'), '-ldl', '-lwayland-client']);
    chmodSync(formatoDmabuf, 0o755);
    const wlr = servicio('xdg-desktop-portal-wlr', '/usr/libexec/xdg-desktop-portal-wlr', ['-l', 'DEBUG'], { LD_PRELOAD: formatoDmabuf });
    await enMarcha(wlr, () => this.nombreEnElBus('org.freedesktop.impl.portal.desktop.wlr'), 'el portal de wlroots');
    const portal = servicio('xdg-desktop-portal', '/usr/libexec/xdg-desktop-portal', ['--verbose']);
    // The screen cast is there once the portal has found the wlroots backend (its UseIn= lists
    // sway, the session's XDG_CURRENT_DESKTOP).
    await enMarcha(
      portal,
      () => /uint32 [1-7]\b/.test(this.ejecutar('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.portal.Desktop',
        '/org/freedesktop/portal/desktop', 'org.freedesktop.DBus.Properties.Get',
        'string:org.freedesktop.portal.ScreenCast', 'string:AvailableSourceTypes'])),
      'el portal de captura de pantalla',
    );
  }

  get bus() {
    return `unix:path=${join(this.tiempo, 'bus')}`;
  }

  nombreEnElBus(nombre) {
    return this.ejecutar('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', `string:${nombre}`]).includes('boolean true');
  }

  // What the session's services printed, for a failure's reader.
  salidaDeServicios() {
    return (this.servicios ?? []).map((s) => `--- ${s.nombre}\n${s.salida}`).join('\n');
  }

  // A copy of the file `ruta` the session's user can read (and run), in the session's folder;
  // gives its path.
  propio(ruta, destino = join(this.base, basename(ruta))) {
    copyFileSync(ruta, destino);
    chmodSync(destino, 0o755);
    return destino;
  }

  // The session's environment for a program of the user's, with `extra` over it.
  entorno(extra = {}) {
    return entornoDeDibujo({
      ...(this.fuentes ? { FONTCONFIG_FILE: this.fuentes } : {}),
      PATH: `${this.programas}:/usr/bin:/bin`,
      HOME: this.casa,
      XDG_RUNTIME_DIR: this.tiempo,
      WAYLAND_DISPLAY: 'wayland-1',
      ...(this.ipc ? { SWAYSOCK: this.ipc } : {}),
      XDG_SESSION_TYPE: 'wayland',
      XDG_CURRENT_DESKTOP: 'sway',
      DISPLAY: '',
      ...(this.portal ? { DBUS_SESSION_BUS_ADDRESS: this.bus, XDG_CONFIG_HOME: join(this.casa, '.config') } : {}),
      ...extra,
    });
  }

  // The command and its arguments as the session's user.
  comoUsuario(programa, argumentos = []) {
    return comoRoot ? ['setpriv', [`--reuid=${NADIE}`, `--regid=${NADIE}`, '--clear-groups', '--', programa, ...argumentos]] : [programa, argumentos];
  }

  lanzar(programa, argumentos = [], extra = {}) {
    const [orden, lista] = this.comoUsuario(programa, argumentos);
    return spawn(orden, lista, { cwd: this.base, env: this.entorno(extra), stdio: ['pipe', 'pipe', 'pipe'] });
  }

  // A program that starts the host (the session's copy) as the session's user, for
  // Escritorio.arrancar's `binario`.
  lanzador() {
    const ruta = join(this.base, 'lanzar-moltrex');
    const [orden, lista] = this.comoUsuario(this.moltrex);
    writeFileSync(ruta, `#!/bin/sh\ncd '${this.base}'\nexec ${[orden, ...lista].map((p) => `'${p}'`).join(' ')} "$@"\n`, { mode: 0o755 });
    return ruta;
  }

  // Runs a program as the session's user and gives what it printed.
  ejecutar(programa, argumentos = []) {
    const [orden, lista] = this.comoUsuario(programa, argumentos);
    return execFileSync(orden, lista, { cwd: this.base, env: this.entorno(), encoding: 'utf8', maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] });
  }

  swaymsg(...orden) {
    return this.ejecutar('swaymsg', orden);
  }

  // The keyboard, kept running: `pulsar(codigo, abajo)` resolves once the compositor has the event.
  async teclado() {
    const proceso = this.lanzar(this.teclado_);
    const lineas = createInterface({ input: proceso.stdout });
    const respuestas = [];
    let esperando = null;
    lineas.on('line', (linea) => {
      respuestas.push(linea);
      esperando?.();
    });
    const siguiente = async () => {
      while (respuestas.length === 0) {
        if (!vivo(proceso)) throw new Error('el teclado virtual terminó');
        await new Promise((r) => {
          esperando = r;
          setTimeout(r, 200);
        });
      }
      return respuestas.shift();
    };
    const listo = await siguiente();
    if (listo !== 'listo') throw new Error(`el teclado virtual no arrancó: ${listo}`);
    this.tecladoActivo = proceso;
    return {
      pulsar: async (codigo, abajo) => {
        proceso.stdin.write(`${abajo ? 'abajo' : 'arriba'} ${codigo}\n`);
        const respuesta = await siguiente();
        if (respuesta !== 'ok') throw new Error(`el teclado virtual: ${respuesta}`);
      },
    };
  }

  // The app_id of the focused window.
  enfocada() {
    const buscar = (nodo) => (nodo.focused ? nodo : [...(nodo.nodes ?? []), ...(nodo.floating_nodes ?? [])].map(buscar).find(Boolean));
    return buscar(JSON.parse(this.swaymsg('-t', 'get_tree')))?.app_id ?? null;
  }

  async cerrar() {
    await detener(this.tecladoActivo);
    // The services in the reverse order; what the bus started by itself (the permission store)
    // goes before the bus, by its id.
    for (const { nombre, proceso } of [...(this.servicios ?? [])].reverse()) {
      if (nombre === 'dbus-daemon' && vivo(proceso)) {
        for (const pid of arbol(proceso.pid).slice(1).reverse()) {
          try {
            process.kill(pid, 'SIGTERM');
          } catch {
            // Gone meanwhile.
          }
        }
      }
      await detener(proceso);
    }
    await detener(this.proceso);
    rmSync(this.base, { recursive: true, force: true });
  }
}
