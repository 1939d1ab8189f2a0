// @vitest-environment node
// The client against a real HTTP server on loopback: what it sends, and how
// each kind of answer reaches the caller.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { clienteDelServicio, type ClienteDelServicio } from './servicio';

interface Respuesta {
  estado: number;
  cuerpo: string;
  tipo: string;
}

const JSON_UTF8 = 'application/json; charset=utf-8';
const TEXTO_UTF8 = 'text/plain; charset=utf-8';

let servidor: Server;
let cliente: ClienteDelServicio;
// What the server answers next, and the raw request lines it has received.
let respuesta: Respuesta;
let recibidas: string[];

function responder(estado: number, cuerpo: string, tipo = JSON_UTF8): void {
  respuesta = { estado, cuerpo, tipo };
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
    salida.writeHead(respuesta.estado, { 'Content-Type': respuesta.tipo });
    salida.end(respuesta.cuerpo);
  });
  const puerto = await escuchar();
  // A host name rather than an address, so that a LiveKit URL can spell it in
  // upper case; it resolves to the loopback address the server listens on.
  cliente = clienteDelServicio(`http://localhost:${puerto}`);
});

afterAll(async () => {
  await new Promise<void>((resolver) => servidor.close(() => resolver()));
});

beforeEach(() => {
  recibidas = [];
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
    ['the four marks left as they are, other marks escaped', { nombre: "*-._~!'()" }, "/token?nombre=*-._%7E%21%27%28%29"],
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

  it('passes on the platform transport error when nothing listens', async () => {
    const cerrado = createServer();
    await new Promise<void>((resolver) => cerrado.listen(0, '127.0.0.1', resolver));
    const base = `http://127.0.0.1:${(cerrado.address() as AddressInfo).port}`;
    await new Promise<void>((resolver) => cerrado.close(() => resolver()));

    const esperado: unknown = await fetch(`${base}/sesiones`).catch((e: unknown) => e);
    const error: unknown = await clienteDelServicio(base).listarSesiones().catch((e: unknown) => e);
    expect(esperado).toBeInstanceOf(TypeError);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as TypeError).message).toBe((esperado as TypeError).message);
  });
});
