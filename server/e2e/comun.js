// Shared by the end-to-end tests: the local stack reached as a member's app reaches it (through the
// TLS front, trusting only its certificate, with the group key), instances of the service of the
// tests' own (with keys files of their own, and a front of their own when they need one), tokens,
// real LiveKit participants.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { Agent as AgenteHttp, request as peticionHttp } from 'node:http';
import { Agent as AgenteHttps, request as peticionHttps } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  asegurarPila,
  binarioServicio,
  credenciales,
  detener,
  dirPila,
  firmarJwt,
  hasta,
  leerJwt,
  puertoLibre,
  raiz,
} from '../../tests/comun/ayudas.mjs';
import { invitacionDeLaPila, lanzarFrente } from '../../tests/comun/frente.mjs';

export { asegurarPila, binarioServicio, credenciales, dirPila, firmarJwt, hasta, leerJwt, puertoLibre, raiz };

// rtc-node logs at debug level unless it believes it runs in production.
process.env.NODE_ENV ??= 'production';
// rtc-node's WebSocket (rustls) trusts the certificates of this file instead of the system's: the
// stack's front, so that its peers join through wss://127.0.0.1:7880 as the app does. Read when a
// peer connects, so the stack may make it later.
process.env.SSL_CERT_FILE = join(dirPila, 'certificado.pem');
const rtc = await import('@livekit/rtc-node');
export const { Room } = rtc;
export const liberarRtc = rtc.dispose;

// LiveKit's own API on loopback, for checks that are LiveKit's and not the service's.
export const livekitHttp = 'http://127.0.0.1:7780';
// The stack's service itself, behind its front: for what only the service can be asked (the HTTP
// library's own answers, which the front would give in its stead).
export const servicioDirecto = 'http://127.0.0.1:7790';

// Where a request goes: the stack through its front unless told. `base` is http:// (straight to
// an instance) or https:// (a front, whose `certificado` is the only one trusted).
export function laPila() {
  const invitacion = invitacionDeLaPila();
  return { base: invitacion.servicio, certificado: invitacion.certificado, clave: invitacion.clave };
}

const agentes = new Map();
function agente(destino) {
  const segura = destino.base.startsWith('https:');
  const clave = `${destino.base} ${destino.certificado ?? ''}`;
  if (!agentes.has(clave)) {
    agentes.set(clave, segura
      ? new AgenteHttps({ keepAlive: true, ca: destino.certificado, maxSockets: 16 })
      : new AgenteHttp({ keepAlive: true, maxSockets: 16 }));
  }
  return agentes.get(clave);
}

// GET (or `metodo`) `ruta` at `destino` with its key as the bearer. `clave: null` sends no key;
// `cabeceras` go as given (an `authorization` there replaces the key's). `desde`: the local
// address to connect from (a client address of its own, 127.x.y.z). Resolves with
// { estado, cabeceras (Headers), cuerpo }.
export function pedir(ruta, { destino = laPila(), clave = destino.clave, cabeceras = {}, desde, metodo = 'GET', ms = 15000 } = {}) {
  const todas = { ...cabeceras };
  if (clave != null && !Object.keys(todas).some((n) => n.toLowerCase() === 'authorization')) {
    todas.authorization = `Bearer ${clave}`;
  }
  const segura = destino.base.startsWith('https:');
  const opciones = {
    method: metodo,
    headers: todas,
    // A connection of its own from another address; else the destination's kept-alive ones.
    ...(desde ? { localAddress: desde, agent: false, ca: destino.certificado } : { agent: agente(destino) }),
    signal: AbortSignal.timeout(ms),
  };
  return new Promise((resolver, rechazar) => {
    const peticion = (segura ? peticionHttps : peticionHttp)(destino.base + ruta, opciones, (respuesta) => {
      const trozos = [];
      respuesta.on('data', (d) => trozos.push(d));
      respuesta.on('end', () => {
        const cabecerasRecibidas = new Headers();
        for (let i = 0; i < respuesta.rawHeaders.length; i += 2) {
          cabecerasRecibidas.append(respuesta.rawHeaders[i], respuesta.rawHeaders[i + 1]);
        }
        resolver({ estado: respuesta.statusCode, cabeceras: cabecerasRecibidas, cuerpo: Buffer.concat(trozos).toString('utf8') });
      });
      respuesta.on('error', rechazar);
    });
    peticion.on('error', rechazar);
    peticion.end();
  });
}

export async function pedirToken(consulta, opciones) {
  const r = await pedir(`/token?${consulta}`, opciones);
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

// ---------------------------------------------------------------- keys

// A new group key (32 random bytes, base64url) and the line of a keys file for it.
export function claveNueva() {
  return randomBytes(32).toString('base64url');
}
export const resumen = (clave) => createHash('sha256').update(clave).digest('hex');
export function lineasDeClaves(etiquetadas) {
  return Object.entries(etiquetadas).map(([etiqueta, clave]) => `${etiqueta} ${resumen(clave)}\n`).join('');
}

// A keys file of its own in a folder of its own: { archivo, escribir(etiquetadas), borrar() }.
export function archivoDeClaves(etiquetadas) {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-claves-'));
  const archivo = join(dir, 'claves');
  const escribir = (nuevas) => writeFileSync(archivo, `# claves de prueba\n${lineasDeClaves(nuevas)}`, { mode: 0o600 });
  escribir(etiquetadas);
  return { archivo, escribir, borrar: () => rmSync(dir, { recursive: true, force: true }) };
}

// ---------------------------------------------------------------- instances of the tests' own

// The environment and flags of an instance: the stack's API pair and a keys file.
export function entornoDeServicio() {
  const { clave, secreto } = credenciales();
  return { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto };
}

// A front's secret as scripts/frente.sh and the service read it, in a file of its own:
// { archivo, secreto, borrar() }.
export function secretoDelFrente() {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-secreto-'));
  const archivo = join(dir, 'frente-secreto');
  const secreto = randomBytes(32).toString('base64url');
  writeFileSync(archivo, `proxy_set_header X-Moltrex-Frente ${secreto};\n`, { mode: 0o600 });
  return { archivo, secreto, borrar: () => rmSync(dir, { recursive: true, force: true }) };
}

// A separate service instance on a free loopback port with extra flags and, unless the flags
// name one, a keys file of its own (`claves`: { etiqueta: clave }, by default a new key labelled
// grupo) and, with `secreto` (secretoDelFrente()), the secret of the front before it; resolves
// once it answers. Reached straight (destino: http://127.0.0.1:<port>, with the key labelled
// grupo).
export async function lanzarServicio(banderas = [], { claves, secreto } = {}) {
  const puerto = await puertoLibre();
  const etiquetadas = claves ?? { grupo: claveNueva() };
  const clave = etiquetadas.grupo ?? Object.values(etiquetadas)[0];
  const propio = banderas.includes('--claves-archivo') ? null : archivoDeClaves(etiquetadas);
  const todas = ['--puerto', String(puerto), ...(propio ? ['--claves-archivo', propio.archivo] : []),
    ...(secreto ? ['--frente-secreto-archivo', secreto.archivo] : []), ...banderas];
  const proceso = spawn(binarioServicio(), todas, { env: entornoDeServicio(), stdio: ['ignore', 'ignore', 'pipe'] });
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const terminado = new Promise((resolve) => proceso.once('exit', (codigo, senal) => resolve({ codigo, senal })));
  terminado.then(() => propio?.borrar());
  const base = `http://127.0.0.1:${puerto}`;
  await hasta(() => {
    if (proceso.exitCode !== null) throw new Error(`el servicio terminó al arrancar: ${registro}`);
    return fetch(base + '/').then(() => true, () => false);
  }, { que: 'el arranque del servicio' });
  return {
    base, puerto, proceso, terminado, registro: () => registro, claves: propio,
    destino: { base, clave },
    parar: () => detener(proceso),
  };
}

// An instance behind a real front of its own (free ports on 127.0.0.1) that shares a secret with
// it, reached as the app reaches a group's server: { ...instance, frente, destino: { base:
// https://…, certificado, clave } }. The front serves the stack's certificate (rtc-node peers
// trust only that one): its LiveKit side, `frente.livekit`, is where the instance's tokens join.
// `livekit` (host:port) is where that side leads, the stack's LiveKit unless told.
export async function lanzarServicioConFrente(banderas = [], opciones = {}) {
  const secreto = secretoDelFrente();
  const puertoLivekit = await puertoLibre();
  const instancia = await lanzarServicio(['--livekit-url', `wss://127.0.0.1:${puertoLivekit}`, ...banderas],
    { ...opciones, secreto });
  try {
    const frente = await lanzarFrente({
      direccion: '127.0.0.1',
      livekit: opciones.livekit ?? '127.0.0.1:7780',
      servicio: `127.0.0.1:${instancia.puerto}`,
      puertoLivekit,
      puertoServicio: await puertoLibre(),
      peticiones: opciones.peticiones,
      secreto: secreto.archivo,
      certificado: { archivoCertificado: join(dirPila, 'certificado.pem'), archivoClave: join(dirPila, 'clave-certificado.pem') },
    });
    return {
      ...instancia,
      frente,
      secreto,
      destino: { base: frente.servicio, certificado: frente.certificado, clave: instancia.destino.clave },
      async parar() {
        await frente.parar();
        await detener(instancia.proceso);
        secreto.borrar();
      },
    };
  } catch (error) {
    await detener(instancia.proceso);
    secreto.borrar();
    throw error;
  }
}
