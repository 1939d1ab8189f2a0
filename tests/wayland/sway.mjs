// A headless sway session (wlroots' headless backend, XWayland on) for the Wayland suites, run
// as an ordinary user, since sway refuses to start as root: the user `nobody` when the suite runs
// as root, the suite's own user otherwise. Everything that talks to the session (the host, a
// native window to hold the focus, the virtual keyboard, swaymsg) runs as that user, with a
// runtime folder of its own (mode 0700) and `moltrex` on its PATH, as an installed app is. The
// checkout may sit where that user cannot read (root's home): the programs and files the
// session's user needs are copies in the session's own folder (`propio`).
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';
import { detener, entornoDeDibujo, FUENTES, hasta, raiz, vivo } from '../comun/ayudas.mjs';

export const tecladoVirtual = process.env.MOLTREX_TECLADO_VIRTUAL ?? join(raiz, 'build', 'desarrollo', 'tests', 'teclado_virtual');

// evdev codes of the keys the suites press.
export const TECLA = { V: 47, M: 50, CONTROL_IZQUIERDO: 29 };

const NADIE = 65534;
const comoRoot = process.getuid?.() === 0;

export class Sway {
  static async abrir(ejecutable) {
    const sway = new Sway();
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
    return sway;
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

  swaymsg(...orden) {
    const [programa, lista] = this.comoUsuario('swaymsg', orden);
    return execFileSync(programa, lista, { cwd: this.base, env: this.entorno(), encoding: 'utf8' });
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
    await detener(this.proceso);
    rmSync(this.base, { recursive: true, force: true });
  }
}
