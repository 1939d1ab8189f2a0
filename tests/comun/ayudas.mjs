// What every Node test suite and benchmark of the project shares: waiting for a condition, free
// loopback ports, child processes, the media server's API pair and its JWTs, and the fonts that
// anything a test draws is drawn with. Node's own modules only, so that any folder can import it.
import { execFileSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as dormir } from 'node:timers/promises';

export { dormir };

export const raiz = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// ---------------------------------------------------------------- waiting

// Calls `comprobar` every `cada` ms until it gives something truthy, and returns that; a throw
// counts as "not yet". After `ms` it fails with `que` and the last answer.
export async function hasta(comprobar, { ms = 10000, cada = 50, que = 'la condición' } = {}) {
  const limite = Date.now() + ms;
  let ultimo;
  for (;;) {
    try {
      ultimo = await comprobar();
      if (ultimo) return ultimo;
    } catch (error) {
      ultimo = error;
    }
    if (Date.now() >= limite) throw new Error(`no se cumplió ${que} en ${ms} ms (último: ${describir(ultimo)})`);
    await dormir(cada);
  }
}

function describir(valor) {
  if (valor instanceof Error) return valor.message;
  try {
    return JSON.stringify(valor);
  } catch {
    return String(valor);
  }
}

// ---------------------------------------------------------------- ports and processes

// A loopback TCP port nobody listens on now.
export function puertoLibre() {
  return new Promise((resolver, rechazar) => {
    const servidor = createServer();
    servidor.once('error', rechazar);
    servidor.listen(0, '127.0.0.1', () => {
      const { port } = servidor.address();
      servidor.close(() => resolver(port));
    });
  });
}

export function vivo(proceso) {
  return proceso.exitCode === null && proceso.signalCode === null;
}

// Resolves with the exit code and signal once the child has ended.
export function terminado(proceso) {
  if (!vivo(proceso)) return Promise.resolve({ codigo: proceso.exitCode, senal: proceso.signalCode });
  return new Promise((resolver) => proceso.once('exit', (codigo, senal) => resolver({ codigo, senal })));
}

// SIGTERM, then SIGKILL if it has not gone within `ms`.
export async function detener(proceso, ms = 5000) {
  if (!proceso || !vivo(proceso)) return;
  proceso.kill('SIGTERM');
  const a_tiempo = await Promise.race([terminado(proceso).then(() => true), dormir(ms).then(() => false)]);
  if (!a_tiempo) {
    proceso.kill('SIGKILL');
    await terminado(proceso);
  }
}

// The process and every process below it.
export function arbol(pid) {
  const hijos = new Map();
  for (const nombre of readdirSync('/proc')) {
    if (!/^\d+$/.test(nombre)) continue;
    try {
      const campos = readFileSync(`/proc/${nombre}/stat`, 'utf8').split(') ')[1].split(' ');
      const padre = Number(campos[1]);
      if (!hijos.has(padre)) hijos.set(padre, []);
      hijos.get(padre).push(Number(nombre));
    } catch {
      // Gone meanwhile.
    }
  }
  const todos = [];
  const pendientes = [pid];
  while (pendientes.length) {
    const p = pendientes.pop();
    todos.push(p);
    pendientes.push(...(hijos.get(p) ?? []));
  }
  return todos;
}

// ---------------------------------------------------------------- recorded microphones

// A sound of the repository's (tests/sonidos/): the voice fixture `voz-con-ruido.wav` (speech,
// key clicks and a fan), the threshold's `umbral.wav` (a fan alone, a phrase, the fan alone).
export const sonido = (nombre) => join(raiz, 'tests', 'sonidos', nombre);

// The voices of the people a test must hear, each the microphone of a Chromium of its own (all
// the pages of one Chromium share its microphone). A page's capture cancels the echo of what the
// page plays: a microphone that sounds like the voices its page plays back is taken for their
// echo and goes out as near silence. So two people who are to be heard in one call never speak
// with the same voice, nor from the same Chromium.
export const VOZ = sonido('voz-con-ruido.wav');
export const OTRA_VOZ = sonido('otra-voz.wav');

// Chromium's flag (Qt WebEngine's too) that makes a WAV file its microphone, played in a loop.
export const microfonoDeArchivo = (archivo) => `--use-file-for-fake-audio-capture=${archivo}`;

// What counts as sound in a received voice: a closed gate or a muted microphone arrives as
// digital silence, the quietest stretch of a recorded microphone well above it.
export const SILENCIO_DIGITAL_RMS = 0.0003;

// ---------------------------------------------------------------- the local stack

export const dirPila = process.env.MOLTREX_PILA_DIR ?? join(raiz, '.pila');

// Starts LiveKit, the token service and the TLS front before them if they are not running yet
// (idempotent: a stack already up keeps its group key and certificate). What a suite reaches it
// with, the invitation and the certificate, comes from tests/comun/frente.mjs
// (invitacionDeLaPila); LiveKit's API for the suites' own room calls stays on loopback at
// http://127.0.0.1:7780 (node 2: 127.0.0.3), the service at http://127.0.0.1:7790.
export function asegurarPila() {
  execFileSync('bash', [join(raiz, 'scripts', 'pila.sh'), 'start'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// The LiveKit API pair the stack runs with: from the environment, else config/livekit.yaml's
// development pair (the group key is another thing: see invitacionDeLaPila).
export function credenciales() {
  if (process.env.MOLTREX_LIVEKIT_CLAVE && process.env.MOLTREX_LIVEKIT_SECRETO) {
    return { clave: process.env.MOLTREX_LIVEKIT_CLAVE, secreto: process.env.MOLTREX_LIVEKIT_SECRETO };
  }
  const yaml = readFileSync(join(raiz, 'config', 'livekit.yaml'), 'utf8');
  const [, clave, secreto] = yaml.match(/^keys:\s*\n\s+([^:\s]+):\s*(\S+)/m);
  return { clave, secreto };
}

// The token-service binary the stack runs, unless MOLTREX_SERVICIO_BIN names another.
export function binarioServicio() {
  if (process.env.MOLTREX_SERVICIO_BIN) return process.env.MOLTREX_SERVICIO_BIN;
  const pid = readFileSync(join(dirPila, 'servicio.pid'), 'utf8').trim();
  return execFileSync('readlink', [`/proc/${pid}/exe`], { encoding: 'utf8' }).trim();
}

const b64url = (texto) => Buffer.from(texto).toString('base64url');

export function firmarJwt(reclamos, secreto) {
  const datos = `${b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64url(JSON.stringify(reclamos))}`;
  return `${datos}.${createHmac('sha256', secreto).update(datos).digest('base64url')}`;
}

export function leerJwt(jwt) {
  const [cabecera, reclamos] = jwt.split('.');
  return {
    cabecera: JSON.parse(Buffer.from(cabecera, 'base64url')),
    reclamos: JSON.parse(Buffer.from(reclamos, 'base64url')),
  };
}

// ---------------------------------------------------------------- drawing

// The project's own fonts and rendering settings (tests/fuentes/fonts.conf): Chromium and the
// desktop host started by a test draw with these, whatever else the machine has installed.
export const FUENTES = join(raiz, 'tests', 'fuentes', 'fonts.conf');

// The environment for a browser or host that a test starts.
export function entornoDeDibujo(extra = {}) {
  return { ...process.env, FONTCONFIG_FILE: FUENTES, ...extra };
}
