// The LiveKit server goes away in the middle of a call, and comes back; or it
// freezes for a few seconds. This file runs a LiveKit server and a token
// service of its own on 127.0.0.2 behind a front of its own there, so that
// stopping the server touches nobody else (the front stays); the pages have that
// server's invitation.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as dormir } from 'node:timers/promises';
import { hasta, microfonoDeArchivo, OTRA_VOZ, VOZ } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { apiDeSalas, lanzarLiveKit } from '../../tests/comun/livekit.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { lanzarServidor } from '../../tests/comun/servicio.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  esperarEstado,
  esperarPantalla,
  evaluar,
  filaDe,
  instantanea,
  llamar,
  nombreUnico,
  oyeA,
  estadoVacio,
} from './comun.mjs';

const HOST = '127.0.0.2';

let livekit;
let servidor;
// Ana's and Beto's, each with a voice of its own: they must hear each other.
let navegador;
let deBeto;
let pagina;
let abiertas = [];

before(async () => {
  pagina = paginaConstruida();
  livekit = await lanzarLiveKit({ direccion: HOST, puertoUdp: 7982 });
  servidor = await lanzarServidor({ direccion: HOST, livekit: livekit.direccion });
  const conVoz = (voz) => lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, microfonoDeArchivo(voz)], { pines: [servidor.invitacion.pinBase64] });
  navegador = await conVoz(VOZ);
  deBeto = await conVoz(OTRA_VOZ);
});

after(async () => {
  for (const u of abiertas) await cerrarPagina(u);
  await navegador?.close();
  await deBeto?.close();
  await servidor?.cerrar();
  await livekit?.cerrar();
  await cerrarServidorDePaginas();
});

const abrir = (nombre, nav = navegador) => abrirPagina(nav, pagina, nombreUnico(nombre), { servidor: servidor.invitacion });

// Two people in a call opened from the sessions screen.
async function enLlamada() {
  for (const u of abiertas) await cerrarPagina(u);
  abiertas = [];
  if (!livekit.proceso || livekit.proceso.exitCode !== null || livekit.proceso.signalCode !== null) await livekit.arrancar();
  const a = await abrir('Ana');
  const b = await abrir('Beto', deBeto);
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
      evaluar(
        u,
        (t0) => {
          const d = window.moltrexPrueba.difusiones.find((x) => x.t > t0 && !x.estado.conectada);
          return d ? d.t - t0 : false;
        },
        desde,
      ),
    { ms: 5000, que: `la llamada desconectada (${u.nombre})` },
  );

// The broadcasts of the last `ms` milliseconds.
const ultimasDifusiones = (u, ms) =>
  evaluar(
    u,
    (ventana) => {
      const fin = performance.now();
      return window.moltrexPrueba.difusiones.filter((d) => d.t > fin - ventana);
    },
    ms,
  );

const aviso = (u) => evaluar(u, () => document.querySelector('p.aviso')?.textContent ?? null);

const remoto = (estado, nombre) => estado.participantes.find((p) => !p.esLocal && p.nombre === nombre);

// What the server knows of each person in the room: identity to session id and join time.
async function enElServidor(sala) {
  const { participants = [] } = await apiDeSalas('ListParticipants', { room: sala }, { servidor: servidor.invitacion });
  return Object.fromEntries(participants.map((p) => [p.identity, `${p.sid} ${p.joined_at ?? p.joinedAt}`]));
}

async function cortar(usuarios) {
  const desde = await Promise.all(usuarios.map(ahora));
  await livekit.matar();
  return Promise.all(usuarios.map((u, i) => hastaDesconectada(u, desde[i])));
}

describe('the LiveKit server goes away during a call', () => {
  it(
    "a restart within the client's retry window brings the call back without user action",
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

  it(
    'connection lost within a second; once the client gives up, the call reads as cut, nothing refreshes, and the way back leads to the channels',
    { timeout: 120000 },
    async () => {
      const [a, b] = await enLlamada();
      const retrasos = await cortar([a, b]);
      for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);

      // The client retries for about 45 s before it gives up.
      const cortada = { ...estadoVacio, cortada: true };
      await esperarEstado(a, (e) => JSON.stringify(e) === JSON.stringify(cortada), { ms: 90000, que: 'la llamada cortada' });
      assert.deepEqual(await instantanea(a), cortada);
      await dormir(1200);
      assert.deepEqual(await ultimasDifusiones(a, 1000), [], 'no refreshing once the call is cut');
      assert.equal(await a.pagina.locator('li.fila').count(), 0);
      // The sentence and the button inside it, as they read.
      assert.equal((await aviso(a)).replace(/\s+/g, ' ').trim(), 'Se cortó la llamada. Nadie la está reintentando. Volver a los canales');

      await a.pagina.getByRole('button', { name: 'Volver a los canales' }).click();
      await esperarPantalla(a, 'sesiones');
      assert.deepEqual(await instantanea(a), estadoVacio);
      await dormir(500);
      assert.deepEqual(await ultimasDifusiones(a, 450), []);
    },
  );

  it(
    'started again: "Salir" leads to the sessions screen, whose list comes back by itself, and a new channel opens',
    { timeout: 90000 },
    async () => {
      const [a, b] = await enLlamada();
      const retrasos = await cortar([a, b]);
      for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);
      for (const u of [a, b]) assert.equal(await aviso(u), 'Sin conexión. Reintentando…');

      // Ana leaves while the server is down: her list cannot be had.
      await a.pagina.getByRole('button', { name: 'Salir' }).click();
      await esperarPantalla(a, 'sesiones');
      const sinServidor = await hasta(async () => (await aviso(a)) ?? false, { ms: 8000, que: 'el aviso de la lista' });
      assert.match(sinServidor, /^Sin contacto con el servidor: \S/);

      await livekit.arrancar();
      const vuelta = Date.now();

      // Beto leaves only now, and opens a channel at once.
      await b.pagina.getByRole('button', { name: 'Salir' }).click();
      await esperarPantalla(b, 'sesiones');
      await b.pagina.getByRole('button', { name: 'Abrir un canal' }).click();
      await esperarPantalla(b, 'llamada');
      const nueva = await esperarEstado(b, (e) => e.conectada && e.sala !== '', { ms: 20000, que: 'el canal nuevo' });
      const usable = Date.now() - vuelta;

      // Ana's list mends with nobody touching anything: the notice goes, Beto's new channel
      // is its only row (the old room went with the server), and she can join it.
      await hasta(async () => (await aviso(a)) === null, { ms: 15000, que: 'el aviso borrado' });
      const fila = filaDe(a, b.nombre);
      await fila.waitFor({ timeout: 12000 });
      const listada = Date.now() - vuelta;
      assert.equal(await a.pagina.locator('li.sesion').count(), 1);
      await fila.getByRole('button', { name: 'Entrar' }).click();
      for (const u of [a, b]) {
        const e = await esperarEstado(u, (x) => x.conectada && x.participantes.length === 2, { ms: 20000, que: 'los dos de nuevo' });
        assert.equal(e.sala, nueva.sala);
      }
      console.log(`LiveKit de vuelta → canal nuevo usable: ${usable} ms; lista de Ana con el canal: ${listada} ms`);
    },
  );
});

// Frozen for less than the client's ping timeout, nobody notices; for longer, the client
// notices and comes back on its own (resuming its session or, for some, joining again
// under the same identity).
async function nivelesDeAmbos(a, b) {
  await oyeA(a, b.nombre);
  await oyeA(b, a.nombre);
}

const PAUSAS = [
  { ms: 6000, notada: false },
  { ms: 20000, notada: true },
];

describe('the LiveKit server freezes for a while during a call', () => {
  for (const { ms: pausa, notada } of PAUSAS) {
    it(
      `${pausa / 1000} s frozen: the call goes on with no user action, voice, mute and levels still flow`,
      { timeout: 90000 },
      async () => {
        const [a, b] = await enLlamada();
        const { sala } = await instantanea(a);
        await nivelesDeAmbos(a, b);
        const antes = await enElServidor(sala);
        const desde = await Promise.all([a, b].map(ahora));

        livekit.pausar();
        await dormir(pausa);
        livekit.reanudar();
        const reanudado = Date.now();

        for (const u of [a, b]) {
          await esperarEstado(u, (e) => e.conectada && e.participantes.length === 2 && e.sala === sala, {
            ms: 40000,
            que: 'la llamada seguida',
          });
        }
        const seguida = Date.now() - reanudado;
        const despues = await enElServidor(sala);
        assert.deepEqual(Object.keys(despues).sort(), Object.keys(antes).sort(), 'the same identities in the room');
        const renovadas = Object.keys(antes).filter((id) => antes[id] !== despues[id]).length;
        const caidas = [];
        for (const [u, t0] of [
          [a, desde[0]],
          [b, desde[1]],
        ]) {
          caidas.push(
            await evaluar(
              u,
              (t) => {
                const cortadas = window.moltrexPrueba.difusiones.filter((x) => x.t > t && !x.estado.conectada);
                return cortadas.length ? Math.round(cortadas.at(-1).t - cortadas[0].t) : -1;
              },
              t0,
            ),
          );
        }
        console.log(
          `pausa de ${pausa} ms: sin conexión ${caidas.map((c) => (c < 0 ? 'nunca' : `${c} ms`)).join(' / ')}; ` +
            `sesiones nuevas en el servidor: ${renovadas} de 2; llamada seguida ${seguida} ms después de reanudar`,
        );
        if (notada)
          assert.ok(
            caidas.some((c) => c >= 0),
            'the client noticed the frozen server',
          );
        else {
          assert.deepEqual(caidas, [-1, -1], 'nobody noticed');
          assert.deepEqual(despues, antes, 'the same sessions on the server');
        }

        // Voice still flows both ways, and muting is seen.
        await nivelesDeAmbos(a, b);
        await llamar(a, 'fijarSilencio', true);
        await esperarEstado(b, (e) => remoto(e, a.nombre)?.microfonoActivo === false, { que: 'Ana muda' });
        await llamar(a, 'fijarSilencio', false);
        await esperarEstado(b, (e) => remoto(e, a.nombre)?.microfonoActivo === true, { que: 'Ana con micrófono' });
      },
    );
  }
});
