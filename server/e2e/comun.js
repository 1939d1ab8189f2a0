// Shared by the end-to-end tests: the local stack, tokens, real LiveKit participants.
import { execFileSync, spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { readFileSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// rtc-node logs at debug level unless it believes it runs in production.
process.env.NODE_ENV ??= 'production';
const rtc = await import('@livekit/rtc-node');
export const { Room } = rtc;
export const liberarRtc = rtc.dispose;

export const raiz = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const dirPila = process.env.MOLTREX_PILA_DIR ?? join(raiz, '.pila');
export const servicio = `http://127.0.0.1:${process.env.MOLTREX_PUERTO ?? 7890}`;
export const livekitHttp = 'http://127.0.0.1:7880';

// The API pair the stack runs with: from the environment, else config/livekit.yaml.
export function credenciales() {
  if (process.env.MOLTREX_LIVEKIT_CLAVE && process.env.MOLTREX_LIVEKIT_SECRETO) {
    return { clave: process.env.MOLTREX_LIVEKIT_CLAVE, secreto: process.env.MOLTREX_LIVEKIT_SECRETO };
  }
  const yaml = readFileSync(join(raiz, 'config', 'livekit.yaml'), 'utf8');
  const [, clave, secreto] = yaml.match(/^keys:\s*\n\s+([^:\s]+):\s*(\S+)/m);
  return { clave, secreto };
}

// Starts LiveKit and the token service if they are not running yet (idempotent).
export function asegurarPila() {
  execFileSync(join(raiz, 'scripts', 'pila.sh'), ['start'], { stdio: 'inherit' });
}

export async function pedir(ruta, cabeceras = {}, base = servicio) {
  const respuesta = await fetch(base + ruta, { headers: cabeceras });
  return { estado: respuesta.status, cabeceras: respuesta.headers, cuerpo: await respuesta.text() };
}

export async function pedirToken(consulta) {
  const r = await pedir(`/token?${consulta}`);
  if (r.estado !== 200) throw new Error(`/token?${consulta}: ${r.estado} ${r.cuerpo}`);
  return JSON.parse(r.cuerpo);
}

export async function conectar(respuestaDeToken) {
  const sala = new Room();
  await sala.connect(respuestaDeToken.url, respuestaDeToken.token, { autoSubscribe: false });
  return sala;
}

// LiveKit's own check of a join token, without opening a connection.
export async function validarEnLiveKit(token) {
  const r = await fetch(`${livekitHttp}/rtc/validate?access_token=${encodeURIComponent(token)}`);
  return { estado: r.status, cuerpo: await r.text() };
}

const b64url = (b) => Buffer.from(b).toString('base64url');

export function leerJwt(jwt) {
  const [cabecera, reclamos] = jwt.split('.');
  return {
    cabecera: JSON.parse(Buffer.from(cabecera, 'base64url')),
    reclamos: JSON.parse(Buffer.from(reclamos, 'base64url')),
  };
}

export function firmarJwt(reclamos, secreto) {
  const datos = `${b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64url(JSON.stringify(reclamos))}`;
  return `${datos}.${createHmac('sha256', secreto).update(datos).digest('base64url')}`;
}

export async function esperarHasta(comprobar, { ms = 10000, cada = 200, que = 'la condición' } = {}) {
  const limite = Date.now() + ms;
  let ultimo;
  while (Date.now() < limite) {
    ultimo = await comprobar();
    if (ultimo) return ultimo;
    await new Promise((r) => setTimeout(r, cada));
  }
  throw new Error(`no se cumplió ${que} en ${ms} ms`);
}

export function puertoLibre() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The binary the stack runs, unless MOLTREX_SERVICIO_BIN names another.
export function binarioServicio() {
  if (process.env.MOLTREX_SERVICIO_BIN) return process.env.MOLTREX_SERVICIO_BIN;
  const pid = readFileSync(join(dirPila, 'servicio.pid'), 'utf8').trim();
  return readlinkSync(`/proc/${pid}/exe`);
}

// A separate service instance (own port) with extra flags; resolves once it answers.
export async function lanzarServicio(banderas) {
  const puerto = await puertoLibre();
  const { clave, secreto } = credenciales();
  const proceso = spawn(binarioServicio(), ['--puerto', String(puerto), ...banderas], {
    env: { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const terminado = new Promise((resolve) => proceso.once('exit', (codigo, senal) => resolve({ codigo, senal })));
  const base = `http://127.0.0.1:${puerto}`;
  await esperarHasta(() => fetch(base + '/').then(() => true, () => false), { que: 'el arranque del servicio' });
  return { base, proceso, terminado, registro: () => registro };
}
