// The LiveKit server goes away in the middle of a call. This file runs a
// LiveKit server and a token service of its own (signalling on 127.0.0.2), so
// that stopping the server touches nobody else; the page is built for that host.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as dormir } from 'node:timers/promises';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  cerrarServidorDePaginas,
  esperarEstado,
  esperarPantalla,
  evaluar,
  filaDe,
  hasta,
  lanzarChromium,
  lanzarLiveKit,
  lanzarServicio,
  nombreUnico,
  paginaConstruida,
} from './comun.mjs';

const HOST = '127.0.0.2';
const estadoVacio = { conectada: false, audioBloqueado: false, ensordecido: false, sala: '', participantes: [] };

let livekit;
let servicio;
let navegador;
let pagina;
let abiertas = [];

before(async () => {
  pagina = paginaConstruida(HOST);
  livekit = await lanzarLiveKit({ direccion: HOST, puertoUdp: 7982 });
  servicio = await lanzarServicio({
    direccion: HOST,
    puerto: 7890,
    banderas: ['--livekit-api', livekit.http, '--livekit-url', livekit.ws],
  });
  navegador = await lanzarChromium();
});

after(async () => {
  for (const u of abiertas) await cerrarPagina(u);
  await navegador?.close();
  await servicio?.detener();
  await livekit?.cerrar();
  await cerrarServidorDePaginas();
});

// Two people in a call opened from the sessions screen.
async function enLlamada() {
  for (const u of abiertas) await cerrarPagina(u);
  abiertas = [];
  if (!livekit.proceso || livekit.proceso.exitCode !== null || livekit.proceso.signalCode !== null) await livekit.arrancar();
  const a = await abrirPagina(navegador, pagina, nombreUnico('Ana'));
  const b = await abrirPagina(navegador, pagina, nombreUnico('Beto'));
  abiertas.push(a, b);
  await abrirCanal(a);
  const fila = filaDe(b, a.nombre);
  await fila.waitFor({ timeout: 8000 });
  await fila.getByRole('button', { name: 'Entrar' }).click();
  for (const u of [a, b]) await esperarEstado(u, (e) => e.conectada && e.participantes.length === 2, { que: 'los dos' });
  return [a, b];
}

const ahora = (u) => evaluar(u, () => performance.now());

// Milliseconds from `desde` (the page's clock) to the first broadcast after it that is not connected.
const hastaDesconectada = (u, desde) =>
  hasta(
    () =>
      evaluar(u, (t0) => {
        const d = window.moltrexPrueba.difusiones.find((x) => x.t > t0 && !x.estado.conectada);
        return d ? d.t - t0 : false;
      }, desde),
    { ms: 5000, que: `la llamada desconectada (${u.nombre})` },
  );

// The broadcasts of the last `ms` milliseconds.
const ultimasDifusiones = (u, ms) =>
  evaluar(u, (ventana) => {
    const fin = performance.now();
    return window.moltrexPrueba.difusiones.filter((d) => d.t > fin - ventana);
  }, ms);

async function cortar(usuarios) {
  const desde = await Promise.all(usuarios.map(ahora));
  await livekit.matar();
  return Promise.all(usuarios.map((u, i) => hastaDesconectada(u, desde[i])));
}

describe('the LiveKit server goes away during a call', () => {
  it(
    'a restart within the client\'s retry window brings the call back without user action',
    {
      timeout: 60000,
      todo:
        'the restarted server has forgotten the room; with room.auto_create false and join-only tokens it refuses the ' +
        'rejoin ("requested room does not exist") and the client gives up at once',
    },
    async () => {
      const [a, b] = await enLlamada();
      const retrasos = await cortar([a, b]);
      for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);

      await dormir(1000);
      await livekit.arrancar();
      for (const u of [a, b]) {
        // Back in the call, or dropped for good (the client gave up).
        const estado = await esperarEstado(u, (e) => e.conectada || e.participantes.length === 0, {
          ms: 30000,
          que: 'el final de los reintentos',
        });
        assert.equal(estado.participantes.length, 2, 'the call came back');
      }
    },
  );

  it('connection lost within a second; once the client gives up, the empty snapshot every 100 ms until "Salir"', { timeout: 120000 }, async () => {
    const [a, b] = await enLlamada();
    const retrasos = await cortar([a, b]);
    for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);

    // The client retries for about 45 s before it gives up.
    await esperarEstado(a, (e) => JSON.stringify(e) === JSON.stringify(estadoVacio), { ms: 90000, que: 'el estado vacío' });
    await dormir(1200);
    const difusiones = await ultimasDifusiones(a, 1000);
    assert.ok(difusiones.length >= 8 && difusiones.length <= 12, `${difusiones.length} broadcasts in one second`);
    for (const d of difusiones) assert.deepEqual(d.estado, estadoVacio);
    assert.equal(await a.pagina.locator('li.fila').count(), 0);

    await a.pagina.getByRole('button', { name: 'Salir' }).click();
    await esperarPantalla(a, 'sesiones');
    await dormir(500);
    assert.deepEqual(await ultimasDifusiones(a, 450), []);
  });
});
