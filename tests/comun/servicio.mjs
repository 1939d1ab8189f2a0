// The token service as the suites meet it: the local stack's, reached as a member's app reaches
// it (through its TLS front, trusting only its certificate, with the group key) or straight;
// instances of a suite's own with keys files of their own, alone, behind a front of their own, or
// as a whole server of a group (service and front on an address of its own).
import { spawn } from 'node:child_process';
import { Agent as AgenteHttp, request as peticionHttp } from 'node:http';
import { Agent as AgenteHttps, request as peticionHttps } from 'node:https';
import { join } from 'node:path';
import { binarioServicio, credenciales, detener, dirPila, hasta, puertoLibre, vivo } from './ayudas.mjs';
import { archivoDeClaves, claveNueva, secretoDelFrente } from './claves.mjs';
import { invitacion, invitacionDeLaPila, lanzarFrente } from './frente.mjs';
import { ORIGEN } from './paginaDePrueba.mjs';

// The stack's service itself, behind its front: for what only the service can be asked (the HTTP
// library's own answers, which the front would give in its stead).
export const servicioDirecto = 'http://127.0.0.1:7790';

// ---------------------------------------------------------------- requests

// Where a request goes: the stack through its front unless told. `base` is http:// (straight to
// an instance) or https:// (a front, whose `certificado` is the only one trusted).
export function laPila() {
  const deLaPila = invitacionDeLaPila();
  return { base: deLaPila.servicio, certificado: deLaPila.certificado, clave: deLaPila.clave };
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

// GET (or `metodo`) `ruta` at `destino` with its key as the bearer, on kept-alive connections
// (for many requests; one pinned request as the page makes it: frente.mjs's pedirConClave).
// `clave: null` sends no key; `cabeceras` go as given (an `authorization` there replaces the
// key's). `desde`: the local address to connect from (a client address of its own, 127.x.y.z).
// Resolves with { estado, cabeceras (Headers), cuerpo }.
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

// ---------------------------------------------------------------- instances of the suites' own

// The environment of an instance: the stack's LiveKit API pair.
export function entornoDeServicio() {
  const { clave, secreto } = credenciales();
  return { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto };
}

// A separate service instance started with extra flags `banderas` on `direccion` (the service's
// default, loopback, unless told) at `puerto`, with `origenes` as its pages' origins when given,
// and, unless the flags name one, a keys file of its own (`claves`: { etiqueta: clave }, by
// default a new key labelled grupo; removed when the instance ends) and, with `secreto`
// (claves.mjs's secretoDelFrente()), the secret of the front before it; `entorno` over its
// environment. Not waited for (for an instance that is to fail as it starts): { base, puerto,
// direccion (host:port), proceso, terminado (→ { codigo, senal }), registro(), claves (the keys
// file: { archivo, escribir, borrar }), archivoDeClaves, etiquetadas, destino (http://…, with the
// key labelled grupo), parar() }.
export function iniciarServicio(banderas = [], { direccion, puerto, claves, secreto, origenes, entorno = {} } = {}) {
  const etiquetadas = claves ?? { grupo: claveNueva() };
  const clave = etiquetadas.grupo ?? Object.values(etiquetadas)[0];
  const propio = banderas.includes('--claves-archivo') ? null : archivoDeClaves(etiquetadas);
  const todas = [
    ...(direccion ? ['--direccion', direccion] : []),
    '--puerto', String(puerto),
    ...(origenes ? ['--origenes', origenes] : []),
    ...(propio ? ['--claves-archivo', propio.archivo] : []),
    ...(secreto ? ['--frente-secreto-archivo', secreto.archivo] : []),
    ...banderas,
  ];
  const proceso = spawn(binarioServicio(), todas, { env: { ...entornoDeServicio(), ...entorno }, stdio: ['ignore', 'ignore', 'pipe'] });
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const terminado = new Promise((resolve) => proceso.once('exit', (codigo, senal) => resolve({ codigo, senal })));
  terminado.then(() => propio?.borrar());
  const host = direccion ?? '127.0.0.1';
  const base = `http://${host}:${puerto}`;
  return {
    base, puerto, direccion: `${host}:${puerto}`, proceso, terminado, registro: () => registro,
    claves: propio, archivoDeClaves: propio?.archivo, etiquetadas,
    destino: { base, clave },
    parar: () => detener(proceso),
  };
}

// As iniciarServicio, at a free port unless `puerto` is given; resolves once it answers.
export async function lanzarServicio(banderas = [], opciones = {}) {
  const instancia = iniciarServicio(banderas, { ...opciones, puerto: opciones.puerto ?? (await puertoLibre()) });
  await hasta(() => {
    if (!vivo(instancia.proceso)) throw new Error(`el servicio terminó al arrancar: ${instancia.registro()}`);
    return fetch(instancia.base + '/').then(() => true, () => false);
  }, { que: `el arranque del servicio en ${instancia.base}` });
  return instancia;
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

// A server of the suite's own on `direccion`, reached as a group's is: a token service on
// `direccion`:7790 (flags `banderas`; it hands out this front's LiveKit address, lists the
// LiveKit at `livekitApi` and lets in the test page's origin) behind a TLS front of its own on
// `direccion`:7880/7890, whose 7880 leads to `livekit` (host:port). Gives the invitation's fields
// (`invitacion`, with `livekitApi`), the front, and the service (`servicio`: its `claves`, label →
// key, its `archivoDeClaves`, `detener()`), which can be stopped and started again behind the
// same front.
export async function lanzarServidor({
  direccion,
  livekit = '127.0.0.1:7780',
  livekitApi = `http://${livekit}`,
  livekitUrl = `wss://${direccion}:7880`,
  banderas = [],
  entorno = {},
} = {}) {
  const claves = { grupo: claveNueva() };
  const arrancar = async () => {
    const instancia = await lanzarServicio(['--livekit-api', livekitApi, '--livekit-url', livekitUrl, ...banderas],
      { direccion, puerto: 7790, claves, entorno, origenes: ORIGEN });
    return { ...instancia, claves, detener: instancia.parar };
  };
  const servidor = {
    servicio: await arrancar(),
    frente: undefined,
    invitacion: undefined,
    // The service again, with the same flags and keys, behind the same front.
    async arrancarServicio() {
      this.servicio = await arrancar();
      return this.servicio;
    },
    async cerrar() {
      await this.frente?.parar();
      await this.servicio?.detener();
    },
  };
  try {
    servidor.frente = await lanzarFrente({ direccion, livekit, servicio: `${direccion}:7790`, origenes: ORIGEN });
  } catch (error) {
    await servidor.servicio.detener();
    throw error;
  }
  // With the LiveKit it leads to, whose room API the suites reach directly.
  servidor.invitacion = { ...invitacion(direccion, servidor.frente, claves.grupo), livekitApi };
  return servidor;
}
