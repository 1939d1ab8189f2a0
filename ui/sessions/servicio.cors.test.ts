// The client from a page of another origin, as the document runs, against a real
// HTTP server on loopback that answers cross-origin requests as the token service
// does: the key goes in a header, so every request is preflighted, and the
// refusals and their wait must reach the page through the CORS answer.
// (This engine makes the preflight and checks the allowed origin and method; the
// filtering of unexposed headers is checked in Chromium by the browser suites.)
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clienteDelServicio, RechazoDeLaInvitacion, type ClienteDelServicio } from './servicio';

const CLAVE = 'zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';

let servidor: Server;
let cliente: ClienteDelServicio;
let recibidas: IncomingMessage[];
// The next answer to a GET.
let estado: number;
let cuerpo: string;

beforeAll(async () => {
  const origen = location.origin;
  servidor = createServer((peticion, salida) => {
    recibidas.push(peticion);
    const cors = peticion.headers.origin === origen ? { 'Access-Control-Allow-Origin': origen, Vary: 'Origin' } : {};
    if (peticion.method === 'OPTIONS') {
      salida.writeHead(204, {
        ...cors,
        'Access-Control-Allow-Methods': 'GET',
        'Access-Control-Allow-Headers': 'Authorization',
        'Access-Control-Max-Age': '600',
      });
      salida.end();
      return;
    }
    const espera = estado === 429 ? { 'Retry-After': '93' } : {};
    salida.writeHead(estado, {
      ...cors,
      ...espera,
      'Access-Control-Expose-Headers': 'Retry-After',
      'Cache-Control': 'no-store',
      'Content-Type': estado === 200 ? 'application/json' : 'text/plain; charset=utf-8',
    });
    salida.end(cuerpo);
  });
  await new Promise<void>((resolver) => servidor.listen(0, '127.0.0.1', resolver));
  const base = `http://127.0.0.1:${(servidor.address() as AddressInfo).port}`;
  cliente = clienteDelServicio(() => ({ base, clave: CLAVE }));
});

afterAll(async () => {
  await new Promise<void>((resolver) => servidor.close(() => resolver()));
});

beforeEach(() => {
  recibidas = [];
  // The engine reports every failed status on the console.
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  return () => vi.restoreAllMocks();
});

function peticionesCon(metodo: string): IncomingMessage[] {
  return recibidas.filter((p) => p.method === metodo);
}

describe('across origins', () => {
  it.each<[number, string, string]>([
    [
      429,
      'Demasiados intentos con una invitación que no vale: espera 93 s.',
      'Demasiados intentos con una invitación que no vale: vuelve a probar dentro de 93 s.',
    ],
    [401, 'La invitación ya no vale: pide una nueva al grupo.', 'La invitación ya no vale: pide una nueva al grupo.'],
  ])('reads a %i through the preflight, key only on the request itself', async (codigo, texto, frase) => {
    estado = codigo;
    cuerpo = texto;
    await expect(cliente.listarSesiones()).rejects.toThrowError(new RechazoDeLaInvitacion(frase));

    const [previa] = peticionesCon('OPTIONS');
    expect(previa?.headers).toMatchObject({
      origin: location.origin,
      'access-control-request-method': 'GET',
      'access-control-request-headers': 'authorization',
    });
    expect(previa?.headers.authorization).toBeUndefined();
    expect(peticionesCon('GET').map((p) => [p.url, p.headers.authorization])).toEqual([['/sesiones', `Bearer ${CLAVE}`]]);
  });

  it('gives the list on success', async () => {
    estado = 200;
    cuerpo = JSON.stringify([{ sala: 'sala-a', anfitrion: 'Ana', personas: ['Ana'] }]);
    await expect(cliente.listarSesiones()).resolves.toEqual([{ sala: 'sala-a', anfitrion: 'Ana', personas: ['Ana'] }]);
  });
});
