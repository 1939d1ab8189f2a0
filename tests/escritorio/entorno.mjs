// Runs the real desktop host under Xvfb for the end-to-end tests: a display, optionally a
// window manager and a notification area, the host itself, and a DevTools client for its page.
import { spawn, execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdtempSync, rmSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import {
  arbol,
  detener as detenerProceso,
  dormir as esperar,
  entornoDeDibujo,
  hasta,
  microfonoDeArchivo,
  puertoLibre,
  raiz,
  vivo,
} from '../comun/ayudas.mjs';
import { codigoDeInvitacion, invitacionDeLaPila } from '../comun/frente.mjs';

// The host's environment for a page that needs a microphone and a camera: the engine's fake devices.
export const DISPOSITIVOS_FALSOS = { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' };

// The host's environment for the stack: its invitation handed over as the development override,
// as scripts/abrir.sh does.
export const entornoDeLaPila = (extra = {}) => ({ MOLTREX_INVITACION: invitacionDeLaPila().codigo, ...extra });

// The host's environment for the local stack with the WAV file `archivo` as its microphone.
export const entornoConMicrofono = (archivo) =>
  entornoDeLaPila({ QTWEBENGINE_CHROMIUM_FLAGS: `${DISPOSITIVOS_FALSOS.QTWEBENGINE_CHROMIUM_FLAGS} ${microfonoDeArchivo(archivo)}` });

// A well-formed invitation to a server that no test runs (nothing listens on 127.0.0.9), for
// suites about the window and the settings, which need a complete set-up and no server.
export const INVITACION_SIN_SERVIDOR = codigoDeInvitacion('127.0.0.9', 'A'.repeat(43), 'B'.repeat(43));

const detener = (hijo) => detenerProceso(hijo, 3000);

// The host runs as a member runs it: an ordinary user, with the engine's sandbox on (which
// refuses root). Under root, as CI runs, that user is one the tests make for themselves.
export const USUARIO_DE_PRUEBAS = 'moltrex-pruebas';

let usuario;
// { uid, gid } of the tests' user, made the first time; null when the tests do not run as root,
// and the host then runs as whoever runs them.
export function usuarioDePruebas() {
  if (process.getuid() !== 0) return null;
  if (usuario) return usuario;
  const id = (opcion) => spawnSync('id', [opcion, USUARIO_DE_PRUEBAS], { encoding: 'utf8' });
  if (id('-u').status !== 0) {
    execFileSync('useradd', ['--system', '--no-create-home', '--home-dir', '/nonexistent', '--shell', '/usr/sbin/nologin', USUARIO_DE_PRUEBAS]);
  }
  usuario = { uid: Number(id('-u').stdout.trim()), gid: Number(id('-g').stdout.trim()) };
  return usuario;
}

// What spawn needs to run a process as the tests' user (nothing when the tests are not root).
export function comoElUsuario() {
  const propio = usuarioDePruebas();
  return propio ? { uid: propio.uid, gid: propio.gid } : {};
}

// Hands `carpetas` (and what is in them) to the tests' user.
export function paraElUsuario(...carpetas) {
  const propio = usuarioDePruebas();
  if (!propio) return;
  for (const carpeta of carpetas) execFileSync('chown', ['-R', `${propio.uid}:${propio.gid}`, carpeta]);
}

// A file the tests' user can read (and run): where it is, or a copy when the tree it lives in is
// closed to other users (a checkout under root's home). The executable needs no file beside it.
const copias = new Map();
let carpetaDeCopias;
export function legibleParaElUsuario(ruta) {
  if (!usuarioDePruebas()) return ruta;
  if (!copias.has(ruta) && spawnSync('runuser', ['-u', USUARIO_DE_PRUEBAS, '--', 'test', '-r', ruta]).status === 0) {
    copias.set(ruta, ruta);
  }
  if (!copias.has(ruta)) {
    if (!carpetaDeCopias) {
      carpetaDeCopias = mkdtempSync(join(tmpdir(), 'moltrex-para-el-usuario-'));
      chmodSync(carpetaDeCopias, 0o755);
      process.once('exit', () => rmSync(carpetaDeCopias, { recursive: true, force: true }));
    }
    const copia = join(carpetaDeCopias, `${copias.size}-${basename(ruta)}`);
    copyFileSync(ruta, copia);
    chmodSync(copia, 0o755);
    copias.set(ruta, copia);
  }
  return copias.get(ruta);
}
export const ejecutableParaElUsuario = (binario = ejecutable) => legibleParaElUsuario(binario);

// The engine's flags with the fake microphone's file where the tests' user can read it.
function banderasParaElUsuario(banderas) {
  return banderas?.replace(/(--use-file-for-fake-audio-capture=)(\S+)/, (_, bandera, ruta) => {
    const [archivo, ...resto] = ruta.split('%');
    return bandera + [legibleParaElUsuario(archivo), ...resto].join('%');
  });
}

export const ejecutable =
  process.env.MOLTREX_BIN ?? join(raiz, 'build', 'desarrollo', 'src', 'moltrex');

// An X display of its own, with a window manager and, when asked, a notification area.
export class ServidorX {
  static async abrir({ bandeja = false, gestor = true } = {}) {
    const servidorX = new ServidorX();
    servidorX.xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const numero = await new Promise((resolver, rechazar) => {
      let texto = '';
      servidorX.xvfb.stdout.on('data', (trozo) => {
        texto += trozo;
        if (texto.includes('\n')) resolver(texto.trim());
      });
      servidorX.xvfb.once('exit', () => rechazar(new Error('Xvfb no arrancó')));
    });
    servidorX.display = `:${numero}`;
    if (gestor) {
      servidorX.gestor = spawn('openbox', ['--sm-disable'], { env: servidorX.entorno(), stdio: 'ignore' });
      // The manager is in charge once it announces itself on the root window.
      await hasta(() => /window id #/.test(servidorX.xprop('-root', '_NET_SUPPORTING_WM_CHECK')), {
        que: 'el gestor de ventanas',
      });
    }
    if (bandeja) {
      servidorX.bandeja = spawn(
        'trayer',
        ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true', '--transparent', 'false'],
        { env: servidorX.entorno(), stdio: 'ignore' },
      );
      await hasta(() => servidorX.xdotool('search', '--onlyvisible', '--class', 'trayer').trim(), {
        que: 'el área de notificación',
      });
    }
    return servidorX;
  }

  entorno(extra = {}) {
    // Everything drawn on a test display uses the project's own fonts.
    return entornoDeDibujo({ DISPLAY: this.display, ...extra });
  }

  xdotool(...argumentos) {
    try {
      return execFileSync('xdotool', argumentos, { env: this.entorno(), encoding: 'utf8' });
    } catch (error) {
      // "search" ends with status 1 when nothing matches.
      if (argumentos[0] === 'search') return '';
      throw error;
    }
  }

  // One xdotool that stays up and reads its commands from a pipe ("keydown v", "keyup v"): a
  // command reaches the X server as soon as it is written, without the ~40 ms a new xdotool
  // takes to start. For measurements that time a key.
  tecladoAbierto() {
    const proceso = spawn('xdotool', ['-'], { env: this.entorno(), stdio: ['pipe', 'ignore', 'inherit'] });
    return {
      enviar: (orden) => new Promise((resolver, rechazar) => proceso.stdin.write(`${orden}\n`, (e) => (e ? rechazar(e) : resolver()))),
      cerrar: async () => {
        proceso.stdin.end();
        await detener(proceso);
      },
    };
  }

  xprop(...argumentos) {
    return execFileSync('xprop', argumentos, { env: this.entorno(), encoding: 'utf8' });
  }

  async cerrar() {
    await detener(this.bandeja);
    await detener(this.gestor);
    await detener(this.xvfb);
  }
}

// Another program, as a game would be: an X window that prints the keys it receives.
export class OtroPrograma {
  static async abrir(servidorX) {
    const otro = new OtroPrograma();
    otro.servidorX = servidorX;
    otro.recibido = '';
    otro.proceso = spawn('xev', ['-name', 'juego', '-event', 'keyboard'], {
      env: servidorX.entorno(),
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    otro.proceso.stdout.on('data', (t) => (otro.recibido += t));
    await hasta(() => otro.ventana(), { que: 'la ventana del otro programa' });
    return otro;
  }

  ventana() {
    return this.servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0];
  }

  // Control+M pressed while this program has the focus: whether it got the M.
  async recibeControlM() {
    this.servidorX.xdotool('windowactivate', '--sync', this.ventana());
    this.recibido = '';
    this.servidorX.xdotool('key', 'ctrl+m');
    await esperar(300);
    return /KeyPress event[^]*?keysym 0x6d, m\)/.test(this.recibido);
  }

  cerrar() {
    this.proceso?.kill();
  }
}

// The host process with its page reachable over DevTools on loopback. It runs as the tests'
// user with the sandbox on, unless `comoRoot` says why a suite needs root and no sandbox (a
// session, sound server or portal of root's own that the user cannot reach); with
// `deLaSesion`, `binario` is a launcher that already runs it as a session's own user.
export class Escritorio {
  static async arrancar(servidorX, { datos, entorno = {}, binario = ejecutable, comoRoot, deLaSesion = false } = {}) {
    const escritorio = new Escritorio();
    escritorio.propios = !datos;
    escritorio.datos = datos ?? mkdtempSync(join(tmpdir(), 'moltrex-datos-'));
    escritorio.puerto = await puertoLibre();
    escritorio.salida = '';
    const propio = comoRoot || deLaSesion ? null : usuarioDePruebas();
    const variables = {
      XDG_DATA_HOME: escritorio.datos,
      QTWEBENGINE_REMOTE_DEBUGGING: String(escritorio.puerto),
      ...(comoRoot ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
      ...entorno,
    };
    let opciones = {};
    if (propio) {
      // Its own home and runtime folder, as a session gives a user.
      if (!variables.HOME) variables.HOME = escritorio.datos;
      if (!variables.XDG_RUNTIME_DIR) {
        escritorio.tiempo = mkdtempSync(join(tmpdir(), 'moltrex-tiempo-'));
        variables.XDG_RUNTIME_DIR = escritorio.tiempo;
      }
      paraElUsuario(...new Set([escritorio.datos, variables.HOME, variables.XDG_RUNTIME_DIR]));
      binario = ejecutableParaElUsuario(binario);
      opciones = comoElUsuario();
    }
    const env = servidorX.entorno(variables);
    if (propio) {
      if (env.FONTCONFIG_FILE) env.FONTCONFIG_FILE = legibleParaElUsuario(env.FONTCONFIG_FILE);
      if (env.QTWEBENGINE_CHROMIUM_FLAGS) env.QTWEBENGINE_CHROMIUM_FLAGS = banderasParaElUsuario(env.QTWEBENGINE_CHROMIUM_FLAGS);
    }
    if (!comoRoot) delete env.QTWEBENGINE_DISABLE_SANDBOX;
    escritorio.proceso = spawn(binario, [], { env, stdio: ['ignore', 'pipe', 'pipe'], ...opciones });
    escritorio.proceso.stdout.on('data', (t) => (escritorio.salida += t));
    escritorio.proceso.stderr.on('data', (t) => (escritorio.salida += t));
    escritorio.servidorX = servidorX;
    const pagina = await hasta(
      async () => {
        if (!vivo(escritorio.proceso)) throw new Error(`la app de escritorio terminó:\n${escritorio.salida}`);
        const lista = await (await fetch(`http://127.0.0.1:${escritorio.puerto}/json`)).json();
        return lista.find((p) => p.type === 'page' && p.url.startsWith('moltrex://'));
      },
      { ms: 30000, que: 'la página de la app de escritorio' },
    );
    escritorio.devtools = await Devtools.conectar(pagina.webSocketDebuggerUrl);
    // The target may still show the initial empty document, which is "complete" too.
    await hasta(
      () => escritorio.evaluar(
        'location.protocol === "moltrex:" && document.readyState === "complete" && !!document.getElementById("app")',
      ),
      { que: 'la carga de la página' },
    );
    return escritorio;
  }

  evaluar(expresion) {
    return this.devtools.evaluar(expresion);
  }

  // As evaluar, for a page whose render process may just have ended: no answer within `ms` is a
  // failure, and the DevTools connection, which may have gone with the process, is then opened
  // anew on the page's target for the next call.
  async evaluarTrasCaida(expresion, ms = 1000) {
    try {
      return await Promise.race([
        this.evaluar(expresion),
        new Promise((_, rechazar) => setTimeout(() => rechazar(new Error('DevTools no respondió')), ms)),
      ]);
    } catch (error) {
      const lista = await (await fetch(`http://127.0.0.1:${this.puerto}/json`)).json();
      const pagina = lista.find((p) => p.type === 'page' && p.url.startsWith('moltrex://'));
      if (pagina) {
        this.devtools.cerrar();
        this.devtools = await Devtools.conectar(pagina.webSocketDebuggerUrl);
      }
      throw error;
    }
  }

  // Runs `funcion(argumento)` in the page (the function's source, the argument as JSON).
  ejecutar(funcion, argumento) {
    return this.evaluar(`(${funcion})(${JSON.stringify(argumento)})`);
  }

  // From here on, every track a screen capture gives the page is kept in window.capturasDePrueba,
  // to read what it holds and how it ended.
  guardarCapturas() {
    return this.evaluar(`(() => {
      const original = navigator.mediaDevices.getDisplayMedia.bind(navigator.mediaDevices);
      window.capturasDePrueba = [];
      navigator.mediaDevices.getDisplayMedia = async (...argumentos) => {
        const flujo = await original(...argumentos);
        window.capturasDePrueba.push(...flujo.getTracks());
        return flujo;
      };
      return true;
    })()`);
  }

  // Presses the join button of the listed channel whose host is `anfitrion`, once the sessions
  // screen lists it with the button enabled.
  entrarEnElCanalDe(anfitrion, ms = 20000) {
    return hasta(
      () =>
        this.ejecutar((nombre) => {
          const fila = [...document.querySelectorAll('li.sesion')].find((l) => l.querySelector('b')?.textContent === nombre);
          const boton = fila?.querySelector('button');
          if (!boton || boton.disabled) return false;
          boton.click();
          return true;
        }, anfitrion),
      { ms, que: `el canal de ${anfitrion} en la lista` },
    );
  }

  ventana() {
    const ids = this.servidorX.xdotool('search', '--all', '--pid', String(this.proceso.pid), '--name', '^moltrex$');
    return ids.trim().split('\n').filter(Boolean)[0];
  }

  geometria() {
    const texto = this.servidorX.xdotool('getwindowgeometry', '--shell', this.ventana());
    const valores = Object.fromEntries(texto.trim().split('\n').map((l) => l.split('=')));
    return { ancho: Number(valores.WIDTH), alto: Number(valores.HEIGHT) };
  }

  // Moves the pointer to the middle of the element, through XTest.
  async apuntar(selector) {
    const [x, y] = await this.evaluar(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      e.scrollIntoView({ block: 'center' });
      const r = e.getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
    })()`);
    this.servidorX.xdotool('mousemove', '--window', this.ventana(), String(x), String(y));
    // XTest input reaches the page a moment later.
    await esperar(150);
  }

  // A real click in the middle of the element.
  async clic(selector) {
    await this.apuntar(selector);
    await this.teclas('click', '1');
  }

  // Real key presses through XTest (xdotool's arguments: "key", "ctrl+m", "type", "Ana", …).
  async teclas(...argumentos) {
    this.servidorX.xdotool(...argumentos);
    await esperar(150);
  }

  // Resizes the window and waits until the page has laid out and painted the new size.
  async redimensionar(ancho, alto) {
    this.servidorX.xdotool('windowsize', this.ventana(), String(ancho), String(alto));
    await hasta(() => this.evaluar(`innerWidth === ${ancho} && innerHeight === ${alto}`), {
      que: `la ventana a ${ancho}×${alto}`,
    });
    await this.evaluar('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
  }

  // The window's pixels as the X server holds them, as a PNG with nothing else in it (no
  // gamma, profile or dates). The web view reaches the window a frame or two after the page
  // painted, so it is read until two readings agree.
  async capturar() {
    const leer = () =>
      execFileSync('import', ['-window', this.ventana(), '-strip', 'png:-'], { env: this.servidorX.entorno(), maxBuffer: 64 << 20 });
    let anterior = leer();
    for (let intento = 0; intento < 20; intento++) {
      await esperar(100);
      const actual = leer();
      if (actual.equals(anterior)) return actual;
      anterior = actual;
    }
    throw new Error('la ventana no dejó de cambiar');
  }

  estadoDeVentana() {
    const ventana = this.ventana();
    const mapa = execFileSync('xwininfo', ['-id', ventana], { env: this.servidorX.entorno(), encoding: 'utf8' });
    if (/Map State: IsViewable/.test(mapa)) return 'visible';
    const estado = this.servidorX.xprop('-id', ventana, 'WM_STATE');
    return /window state: Iconic/.test(estado) ? 'minimizada' : 'oculta';
  }

  // The page's render processes. The engine forks them from its zygote, so they keep the
  // zygote's command line: a renderer is a zygote's child with no children of its own (or says
  // --type=renderer). With the sandbox the zygote is itself the child of the namespace's first
  // process, which has the same command line, and has the renderers as children.
  renderizadores() {
    const leer = (p) => {
      try {
        const argumentos = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
        const padre = Number(readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
        return { argumentos, padre };
      } catch {
        return { argumentos: [], padre: 0 }; // gone meanwhile
      }
    };
    const cigotos = new Set();
    const procesos = arbol(this.proceso.pid).map((p) => ({ pid: p, ...leer(p) }));
    for (const p of procesos) if (p.argumentos.includes('--type=zygote')) cigotos.add(p.pid);
    const conHijos = new Set(procesos.filter((p) => cigotos.has(p.pid)).map((p) => p.padre));
    return procesos
      .filter(
        (p) =>
          p.argumentos.includes('--type=renderer') || (cigotos.has(p.pid) && cigotos.has(p.padre) && !conHijos.has(p.pid)),
      )
      .map((p) => p.pid);
  }

  async cerrar() {
    this.devtools?.cerrar();
    await detener(this.proceso);
    if (this.propios) rmSync(this.datos, { recursive: true, force: true });
    if (this.tiempo) rmSync(this.tiempo, { recursive: true, force: true });
  }
}

export class Devtools {
  static conectar(direccion) {
    const cliente = new Devtools();
    cliente.siguiente = 1;
    cliente.pendientes = new Map();
    cliente.oyentes = new Map();
    cliente.socket = new WebSocket(direccion);
    cliente.socket.addEventListener('message', (mensaje) => {
      const datos = JSON.parse(mensaje.data);
      if (datos.method) {
        for (const oyente of cliente.oyentes.get(datos.method) ?? []) oyente(datos.params);
        return;
      }
      const pendiente = cliente.pendientes.get(datos.id);
      if (!pendiente) return;
      cliente.pendientes.delete(datos.id);
      if (datos.error) pendiente.rechazar(new Error(datos.error.message));
      else pendiente.resolver(datos.result);
    });
    return new Promise((resolver, rechazar) => {
      cliente.socket.addEventListener('open', () => resolver(cliente));
      cliente.socket.addEventListener('error', () => rechazar(new Error('DevTools no respondió')));
    });
  }

  enviar(metodo, parametros = {}) {
    const id = this.siguiente++;
    this.socket.send(JSON.stringify({ id, method: metodo, params: parametros }));
    return new Promise((resolver, rechazar) => this.pendientes.set(id, { resolver, rechazar }));
  }

  // Calls `oyente` with the parameters of each `evento` the page sends; gives its remover.
  al(evento, oyente) {
    if (!this.oyentes.has(evento)) this.oyentes.set(evento, new Set());
    this.oyentes.get(evento).add(oyente);
    return () => this.oyentes.get(evento).delete(oyente);
  }

  async evaluar(expresion) {
    const respuesta = await this.enviar('Runtime.evaluate', {
      expression: expresion,
      awaitPromise: true,
      returnByValue: true,
    });
    if (respuesta.exceptionDetails) {
      throw new Error(respuesta.exceptionDetails.exception?.description ?? respuesta.exceptionDetails.text);
    }
    return respuesta.result.value;
  }

  cerrar() {
    this.socket.close();
  }
}

export function disponible() {
  return existsSync(ejecutable);
}
