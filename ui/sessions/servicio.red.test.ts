// @vitest-environment node
// The client against a real HTTP server on loopback: what it sends, and how
// each kind of answer reaches the caller.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clienteDelServicio, RechazoDeLaInvitacion, type ClienteDelServicio, type DestinoDelServicio } from './servicio';

interface Respuesta {
  estado: number;
  cuerpo: string;
  tipo: string;
  cabeceras?: Record<string, string>;
}

const JSON_UTF8 = 'application/json; charset=utf-8';
const TEXTO_UTF8 = 'text/plain; charset=utf-8';

const CLAVE = 'zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';
const INVITACION_RECHAZADA = 'La invitación ya no vale: pide una nueva al grupo.';
const SIN_INVITACION = 'Falta la invitación del grupo.';

let servidor: Server;
let base: string;
let cliente: ClienteDelServicio;
// Where the client goes, read by it at each call.
let destino: DestinoDelServicio | null;
// What the server answers next, the raw request lines it has received and
// their Authorization headers.
let respuesta: Respuesta;
let recibidas: string[];
let autorizaciones: (string | undefined)[];

function responder(estado: number, cuerpo: string, tipo = JSON_UTF8, cabeceras: Record<string, string> = {}): void {
  respuesta = { estado, cuerpo, tipo, cabeceras };
}

function escuchar(): Promise<number> {
  return new Promise((resolver, rechazar) => {
    servidor.once('error', rechazar);
    servidor.listen(0, '127.0.0.1', () => resolver((servidor.address() as AddressInfo).port));
  });
}

beforeAll(async () => {
  servidor = createServer((peticion, salida) => {
    recibidas.push(`${peticion.method ?? ''} ${peticion.url ?? ''}`);
    autorizaciones.push(peticion.headers.authorization);
    salida.writeHead(respuesta.estado, { ...respuesta.cabeceras, 'Content-Type': respuesta.tipo });
    salida.end(respuesta.cuerpo);
  });
  const puerto = await escuchar();
  // A host name rather than an address, so that a LiveKit URL can spell it in
  // upper case; it resolves to the loopback address the server listens on.
  base = `http://localhost:${puerto}`;
  cliente = clienteDelServicio(() => destino);
});

afterAll(async () => {
  await new Promise<void>((resolver) => servidor.close(() => resolver()));
});

beforeEach(() => {
  destino = { base, clave: CLAVE };
  recibidas = [];
  autorizaciones = [];
  responder(500, '');
});

const sesion = { sala: 'sala-a1b2c3', anfitrion: 'Ana', personas: ['Ana', 'Luis'] };
const token = { token: 'eyJhbGciOiJIUzI1NiJ9.e30.firma', sala: 'sala-a1b2c3', url: 'ws://localhost:7880' };

describe('listarSesiones', () => {
  it('asks GET /sesiones and gives the rooms that have people in them', async () => {
    responder(200, JSON.stringify([sesion, { sala: 'sala-vacia', anfitrion: 'Eva', personas: [] }]));
    await expect(cliente.listarSesiones()).resolves.toEqual([sesion]);
    expect(recibidas).toEqual(['GET /sesiones']);
  });

  it.each<[string, unknown, string]>([
    ['an object', { sesiones: [] }, 'El servicio de tokens no devolvió una lista.'],
    ['null', null, 'El servicio de tokens no devolvió una lista.'],
    ['a null entry', [sesion, null], 'El servicio de tokens devolvió algo que no es un objeto.'],
    ['an array entry', [[]], 'Una sesión llegó sin su lista de personas.'],
    ['an entry without personas', [{ sala: 'x', anfitrion: 'y' }], 'Una sesión llegó sin su lista de personas.'],
    ['an entry without sala', [{ anfitrion: 'y', personas: ['y'] }], 'Falta el campo «sala».'],
    ['an empty entry without anfitrion', [sesion, { sala: 'x', personas: [] }], 'Falta el campo «anfitrion».'],
  ])('fails on %s', async (_caso, cuerpo, mensaje) => {
    responder(200, JSON.stringify(cuerpo));
    await expect(cliente.listarSesiones()).rejects.toThrowError(new Error(mensaje));
  });
});

describe('pedirToken', () => {
  it.each<[string, { nombre: string; sala?: string }, string]>([
    ['a new room', { nombre: 'Peña 2' }, '/token?nombre=Pe%C3%B1a+2'],
    ['an empty sala as a new room', { nombre: 'Ana', sala: '' }, '/token?nombre=Ana'],
    ['a room to join', { nombre: 'Ana', sala: 'sala-a1b2c3' }, '/token?nombre=Ana&sala=sala-a1b2c3'],
    ['characters that would break the query', { nombre: 'A&sala=b', sala: 'c d+e' }, '/token?nombre=A%26sala%3Db&sala=c+d%2Be'],
    ['the four marks left as they are, other marks escaped', { nombre: "*-._~!'()" }, '/token?nombre=*-._%7E%21%27%28%29'],
  ])('sends %s as a form-encoded query', async (_caso, peticion, ruta) => {
    responder(200, JSON.stringify(token));
    await expect(cliente.pedirToken(peticion)).resolves.toEqual(token);
    expect(recibidas).toEqual([`GET ${ruta}`]);
  });

  it('accepts the LiveKit host in upper case and gives the url as received', async () => {
    const url = 'wss://LOCALHOST:7443/rtc';
    responder(200, JSON.stringify({ ...token, url }));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).resolves.toEqual({ ...token, url });
  });

  it.each<[string, unknown, string]>([
    ['text', 'token', 'El servicio de tokens devolvió algo que no es un objeto.'],
    ['an array', [token], 'Falta el campo «url».'],
    ['no url', { token: 't', sala: 's' }, 'Falta el campo «url».'],
    ['an empty url and no token', { sala: 's', url: '' }, 'La URL de LiveKit no es válida.'],
    ['an http url', { ...token, url: 'http://localhost:7880' }, 'La URL de LiveKit tiene que ser ws:// o wss://.'],
    ['a url on another host', { ...token, url: 'ws://127.0.0.2:7880' }, 'La URL de LiveKit apunta a un host inesperado.'],
    ['no token', { sala: 's', url: token.url }, 'Falta el campo «token».'],
    ['no sala', { token: 't', url: token.url }, 'Falta el campo «sala».'],
  ])('fails on %s', async (_caso, cuerpo, mensaje) => {
    responder(200, JSON.stringify(cuerpo));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(new Error(mensaje));
  });
});

describe('consultar', () => {
  it.each([200, 201, 299])('parses the JSON of a %i answer', async (estado) => {
    responder(estado, '{"a":[1,"b"]}');
    await expect(cliente.consultar('/x')).resolves.toEqual({ a: [1, 'b'] });
  });

  it.each<[number, string]>([
    [500, ''],
    [404, 'Ese canal ya no está abierto.'],
    [400, '  El nombre es demasiado largo.\n'],
    [300, '{"sala":"no es un éxito"}'],
    [502, '<html>Bad Gateway</html>'],
  ])('fails a %i answer with its body as the message: %j', async (estado, cuerpo) => {
    responder(estado, cuerpo, TEXTO_UTF8);
    const error: unknown = await cliente.listarSesiones().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(cuerpo);
  });

  it('passes on the platform parse error for a 2xx body that is not JSON', async () => {
    const cuerpo = 'Ese canal ya no está abierto.';
    responder(200, cuerpo, TEXTO_UTF8);
    const esperado = (() => {
      try {
        JSON.parse(cuerpo);
      } catch (e) {
        return e;
      }
    })();
    const error: unknown = await cliente.pedirToken({ nombre: 'Ana' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
    expect((error as SyntaxError).message).toBe((esperado as SyntaxError).message);
  });
});

// An address where nothing listens.
async function direccionCerrada(): Promise<string> {
  const cerrado = createServer();
  await new Promise<void>((resolver) => cerrado.listen(0, '127.0.0.1', resolver));
  const direccion = `http://127.0.0.1:${(cerrado.address() as AddressInfo).port}`;
  await new Promise<void>((resolver) => cerrado.close(() => resolver()));
  return direccion;
}

describe('a request that fails in transport', () => {
  // Each case: what the refusal question gives, and whether the platform error goes on.
  it.each<[string, () => Promise<string | null>, string | null]>([
    ['no refusal was seen', async () => null, null],
    ['the question fails itself', () => Promise.reject(new Error('sin puente')), null],
    [
      'a certificate was refused',
      async () => 'El servidor no es el de tu grupo: su certificado no coincide con la invitación.',
      'El servidor no es el de tu grupo: su certificado no coincide con la invitación.',
    ],
  ])('when %s, fails with the refusal or else the platform error', async (_caso, rechazo, frase) => {
    const cerrada = await direccionCerrada();
    const esperado: unknown = await fetch(`${cerrada}/sesiones`).catch((e: unknown) => e);
    const preguntas = vi.fn(rechazo);
    const c = clienteDelServicio(() => ({ base: cerrada, clave: CLAVE }), preguntas);

    for (const llamada of [() => c.listarSesiones(), () => c.pedirToken({ nombre: 'Ana' })]) {
      const error: unknown = await llamada().catch((e: unknown) => e);
      if (frase === null) {
        expect(esperado).toBeInstanceOf(TypeError);
        expect(error).toBeInstanceOf(TypeError);
        expect((error as TypeError).message).toBe((esperado as TypeError).message);
      } else {
        expect(error).toEqual(new Error(frase));
      }
    }
    expect(preguntas).toHaveBeenCalledTimes(2);
  });

  it('asks nothing about certificates for an answer of any status', async () => {
    const preguntas = vi.fn(async () => 'no');
    const c = clienteDelServicio(() => destino, preguntas);
    for (const estado of [200, 401, 429, 500]) {
      responder(estado, '[]');
      await c.listarSesiones().catch(() => undefined);
    }
    expect(recibidas).toHaveLength(4);
    expect(preguntas).not.toHaveBeenCalled();
  });
});

describe('the invitation', () => {
  it('sends the key as a bearer header on every request', async () => {
    responder(200, JSON.stringify(token));
    await cliente.pedirToken({ nombre: 'Ana' });
    responder(200, '[]');
    await cliente.listarSesiones();
    await cliente.consultar('/otra');
    expect(recibidas).toEqual(['GET /token?nombre=Ana', 'GET /sesiones', 'GET /otra']);
    expect(autorizaciones).toEqual([`Bearer ${CLAVE}`, `Bearer ${CLAVE}`, `Bearer ${CLAVE}`]);
  });

  it('is read at each call: a new one is used at once, and without one nothing is asked', async () => {
    responder(200, '[]');
    await cliente.listarSesiones();
    destino = null;
    await expect(cliente.listarSesiones()).rejects.toThrowError(new Error(SIN_INVITACION));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(new Error(SIN_INVITACION));
    await expect(cliente.consultar('/sesiones')).rejects.toThrowError(new Error(SIN_INVITACION));
    destino = { base, clave: 'otra-clave' };
    await cliente.listarSesiones();
    expect(recibidas).toEqual(['GET /sesiones', 'GET /sesiones']);
    expect(autorizaciones).toEqual([`Bearer ${CLAVE}`, 'Bearer otra-clave']);
  });

  it('checks the LiveKit host against the host of the call', async () => {
    responder(200, JSON.stringify({ ...token, url: 'wss://127.0.0.1:7880' }));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(new Error('La URL de LiveKit apunta a un host inesperado.'));
    destino = { base: base.replace('localhost', '127.0.0.1'), clave: CLAVE };
    await expect(cliente.pedirToken({ nombre: 'Ana' })).resolves.toMatchObject({ url: 'wss://127.0.0.1:7880' });
  });

  it.each([
    ['the service body', INVITACION_RECHAZADA],
    ['another body', 'Unauthorized'],
    ['an empty body', ''],
  ])('refused (401) with %s reads as the Spanish sentence', async (_caso, cuerpo) => {
    responder(401, cuerpo, TEXTO_UTF8, { 'WWW-Authenticate': 'Bearer', 'Cache-Control': 'no-store' });
    await expect(cliente.listarSesiones()).rejects.toThrowError(new RechazoDeLaInvitacion(INVITACION_RECHAZADA));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(new RechazoDeLaInvitacion(INVITACION_RECHAZADA));
  });

  it.each<[string, Record<string, string>, string]>([
    ['a wait in seconds', { 'Retry-After': '17' }, 'dentro de 17 s.'],
    ['a wait of one second', { 'Retry-After': '1' }, 'dentro de 1 s.'],
    ['a wait with a leading zero', { 'Retry-After': '0120' }, 'dentro de 120 s.'],
    ['no Retry-After', {}, 'más tarde.'],
    ['an empty Retry-After', { 'Retry-After': '' }, 'más tarde.'],
    ['a date for Retry-After', { 'Retry-After': 'Wed, 21 Oct 2026 07:28:00 GMT' }, 'más tarde.'],
    ['a negative wait', { 'Retry-After': '-5' }, 'más tarde.'],
    ['a fractional wait', { 'Retry-After': '1.5' }, 'más tarde.'],
    ['a wait with a unit', { 'Retry-After': '30s' }, 'más tarde.'],
  ])('too many failures (429) with %s reads with the wait', async (_caso, cabeceras, cola) => {
    responder(429, 'Demasiados intentos con una invitación que no vale: espera 17 s.', TEXTO_UTF8, cabeceras);
    const frase = `Demasiados intentos con una invitación que no vale: vuelve a probar ${cola}`;
    await expect(cliente.listarSesiones()).rejects.toThrowError(new RechazoDeLaInvitacion(frase));
    await expect(cliente.pedirToken({ nombre: 'Ana' })).rejects.toThrowError(new RechazoDeLaInvitacion(frase));
  });
});
