// The group's server goes away in the middle of a call, and comes back: LiveKit, its front or
// the token service restarted, or LiveKit frozen for a few seconds. This file runs a LiveKit
// server and a token service of its own on 127.0.0.2 behind a front of its own there, so that
// stopping any of them touches nobody else; the pages have that server's invitation.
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

// Two or three people in a call opened from the sessions screen: Ana opens it, Beto (with a
// voice of his own) and Caro join.
async function enLlamada(cuantos = 2) {
  for (const u of abiertas) await cerrarPagina(u);
  abiertas = [];
  if (!livekit.proceso || livekit.proceso.exitCode !== null || livekit.proceso.signalCode !== null) await livekit.arrancar();
  const a = await abrir('Ana');
  const otros = [await abrir('Beto', deBeto), ...(cuantos > 2 ? [await abrir('Caro')] : [])];
  abiertas.push(a, ...otros);
  await abrirCanal(a);
  for (const u of otros) {
    const fila = filaDe(u, a.nombre);
    await fila.waitFor({ timeout: 8000 });
    await fila.getByRole('button', { name: 'Entrar' }).click();
  }
  for (const u of abiertas)
    await esperarEstado(u, (e) => e.conectada && e.participantes.length === cuantos, { que: 'todos en la llamada' });
  return abiertas;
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

// Milliseconds from `desde` (Date.now()) until every one of `usuarios` is connected in `sala`
// with `cuantos` people; fails after `ms`.
async function hastaQueVuelvan(usuarios, sala, cuantos, desde, ms) {
  for (const u of usuarios) {
    await esperarEstado(u, (e) => e.conectada && e.sala === sala && e.participantes.length === cuantos, {
      ms: Math.max(1, desde + ms - Date.now()),
      que: `${u.nombre} de vuelta en ${sala}`,
    });
  }
  return Date.now() - desde;
}

// A call of three with something set by each: Beto deafened, Caro muted, Beto at 30 % for Ana.
async function llamadaDeTresConAjustes() {
  const [a, b, c] = await enLlamada(3);
  const { sala } = await instantanea(a);
  await llamar(b, 'fijarSordera', true);
  await llamar(c, 'fijarSilencio', true);
  await esperarEstado(a, (e) => remoto(e, c.nombre)?.microfonoActivo === false, { que: 'Caro muda' });
  const beto = remoto(await instantanea(a), b.nombre).identidad;
  await llamar(a, 'cambiarVolumen', beto, 0.3);
  return { a, b, c, sala, beto };
}

// Everything a call of three had is still so: the same people, hearing each other, Beto
// deafened, Caro muted as the others see, Beto's volume for Ana.
async function sigueComoEstaba({ a, b, c, sala, beto }, antes) {
  assert.deepEqual(Object.keys(await enElServidor(sala)).sort(), Object.keys(antes).sort(), 'the same identities in the room');
  await oyeA(b, a.nombre);
  await oyeA(a, b.nombre);
  assert.equal((await instantanea(b)).ensordecido, true, 'Beto still deafened');
  assert.equal(remoto(await instantanea(a), c.nombre).microfonoActivo, false, 'Caro still muted');
  assert.equal((await instantanea(c)).participantes.find((p) => p.esLocal).microfonoActivo, false);
  assert.equal(await llamar(a, 'volumenDe', beto), 0.3, "Beto's volume for Ana");
  await llamar(c, 'fijarSilencio', false);
  await esperarEstado(a, (e) => remoto(e, c.nombre)?.microfonoActivo === true, { que: 'Caro con micrófono' });
}

// Back within this long of the server's return, every one of them.
const VUELTA_MS = 10000;

describe('the group’s server restarts during a call of three', () => {
  it('LiveKit killed and started again: all three back in the same channel by themselves, as they were', { timeout: 90000 }, async () => {
    const llamada = await llamadaDeTresConAjustes();
    const { a, b, c, sala } = llamada;
    const antes = await enElServidor(sala);
    const retrasos = await cortar([a, b, c]);
    for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);
    // Meanwhile the call says so and keeps its rows.
    for (const u of [a, b, c]) {
      await hasta(async () => (await aviso(u)) === 'Reconectando…', { ms: 3000, que: `«Reconectando…» (${u.nombre})` });
      assert.equal((await instantanea(u)).participantes.length, 3);
    }

    await dormir(2000);
    await livekit.arrancar();
    const tardaron = await hastaQueVuelvan([a, b, c], sala, 3, Date.now(), VUELTA_MS);
    console.log(`LiveKit de vuelta → los tres en la llamada: ${tardaron} ms`);
    for (const u of [a, b, c]) assert.equal(await aviso(u), null, `no notice left (${u.nombre})`);
    await sigueComoEstaba(llamada, antes);
  });

  it('the front restarted: the same call, the same people, as they were', { timeout: 90000 }, async () => {
    const llamada = await llamadaDeTresConAjustes();
    const { a, b, c, sala } = llamada;
    const antes = await enElServidor(sala);
    // Longer than the client resumes a session by itself: the calls join again.
    await servidor.frente.reiniciar(9000);
    const tardaron = await hastaQueVuelvan([a, b, c], sala, 3, Date.now(), VUELTA_MS);
    console.log(`frente de vuelta → los tres en la llamada: ${tardaron} ms`);
    await sigueComoEstaba(llamada, antes);
  });

  it('LiveKit and the token service down together: back once both are', { timeout: 90000 }, async () => {
    const llamada = await llamadaDeTresConAjustes();
    const { a, b, c, sala } = llamada;
    const antes = await enElServidor(sala);
    await servidor.servicio.detener();
    await cortar([a, b, c]);
    await livekit.arrancar();
    // Without the service nobody gets a token: still coming back.
    await dormir(3000);
    for (const u of [a, b, c]) assert.equal((await instantanea(u)).reconectando, true, `still coming back (${u.nombre})`);
    await servidor.arrancarServicio();
    const tardaron = await hastaQueVuelvan([a, b, c], sala, 3, Date.now(), VUELTA_MS);
    console.log(`servicio de vuelta (LiveKit ya estaba) → los tres en la llamada: ${tardaron} ms`);
    await sigueComoEstaba(llamada, antes);
  });

  it('the token service alone restarted: nobody in the call notices', { timeout: 60000 }, async () => {
    const [a, b] = await enLlamada();
    const desde = await Promise.all([a, b].map(ahora));
    await servidor.servicio.detener();
    await servidor.arrancarServicio();
    await dormir(1500);
    for (const [i, u] of [a, b].entries()) {
      const caidas = await evaluar(
        u,
        (t) => window.moltrexPrueba.difusiones.filter((x) => x.t > t && !x.estado.conectada).length,
        desde[i],
      );
      assert.equal(caidas, 0, `${u.nombre} stayed connected`);
    }
    await nivelesDeAmbos(a, b);
  });

  it(
    'started again: "Salir" leads to the sessions screen, whose list comes back by itself, and a new channel opens',
    { timeout: 90000 },
    async () => {
      const [a, b] = await enLlamada();
      const retrasos = await cortar([a, b]);
      for (const r of retrasos) assert.ok(r < 1000, `conectada turned false after ${r} ms`);
      for (const u of [a, b])
        await hasta(async () => (await aviso(u)) === 'Reconectando…', { ms: 3000, que: `«Reconectando…» (${u.nombre})` });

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
