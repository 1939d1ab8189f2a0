// A call between real pages: the stack's LiveKit and token service, Chromium
// with fake devices, the document as built.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { apiDeSalas } from '../../tests/comun/livekit.mjs';
import {
  abrirCanal,
  conectarCon,
  esperarEstado,
  esperarPantalla,
  evaluar,
  filaDe,
  instantanea,
  llamar,
  nombreUnico,
  suiteDeNavegador,
  token,
  estadoVacio,
} from './comun.mjs';

const suite = suiteDeNavegador();
const usuario = (nombre, nav) => suite.usuario(nombreUnico(nombre), { nav });

// The audio elements that play remote voices.
const audios = (u) =>
  evaluar(u, () => [...document.querySelectorAll('body > audio')].map((a) => ({ volumen: a.volume, pausado: a.paused })));
const volumenesDeAudio = async (u) => (await audios(u)).map((a) => a.volumen);

const remoto = (estado, nombre) => estado.participantes.find((p) => !p.esLocal && p.nombre === nombre);

async function pistaDeMicrofono(sala, identidad) {
  const { participants = [] } = await apiDeSalas('ListParticipants', { room: sala });
  const p = participants.find((x) => x.identity === identidad);
  return p?.tracks?.find((t) => t.source === 'MICROPHONE');
}

describe('joining a channel', () => {
  it('B sees the channel A opened within one refresh, joins it, and both see both, local first', { timeout: 60000 }, async () => {
    const a = await usuario('Ana');
    const b = await usuario('Beto');

    const sala = await abrirCanal(a);
    const desde = Date.now();
    const fila = filaDe(b, a.nombre);
    await fila.waitFor({ timeout: 8000 });
    // One 5 s refresh, plus the service's one-second cache and some slack.
    assert.ok(Date.now() - desde < 7000, `listed after ${Date.now() - desde} ms`);
    assert.equal(await fila.locator('.quien i').textContent(), 'está solo');
    assert.equal(await fila.locator('.cuenta').textContent(), '1');

    await fila.getByRole('button', { name: 'Entrar' }).click();
    await esperarPantalla(b, 'llamada');

    for (const [yo, otro] of [
      [a, b],
      [b, a],
    ]) {
      const estado = await esperarEstado(
        yo,
        (e) => e.conectada && e.participantes.length === 2 && e.participantes.every((p) => p.microfonoActivo),
        { que: 'los dos en la sala' },
      );
      assert.equal(estado.sala, sala);
      assert.deepEqual(
        estado.participantes.map((p) => [p.nombre, p.esLocal, p.microfonoActivo]),
        [
          [yo.nombre, true, true],
          [otro.nombre, false, true],
        ],
      );
      assert.equal(estado.audioBloqueado, false);
      // The names are the ones asked for, carried by the token; identities are the service's.
      for (const p of estado.participantes) assert.notEqual(p.identidad, p.nombre);
      assert.deepEqual(await yo.pagina.locator('li.fila .nombre').allTextContents(), [`${yo.nombre} tú`, otro.nombre]);
    }

    // "Salir" leaves the room and goes back to the sessions screen.
    await b.pagina.getByRole('button', { name: 'Salir' }).click();
    await esperarPantalla(b, 'sesiones');
    assert.deepEqual(await instantanea(b), estadoVacio);
    await esperarEstado(a, (e) => e.participantes.length === 1, { que: 'Beto fuera de la sala' });
    assert.deepEqual(await volumenesDeAudio(b), []);
  });
});

describe('in a call', () => {
  let a;
  let b;
  let sala;
  let respuestaDeA;
  let idA;

  before(async () => {
    a = await usuario('Ana');
    b = await usuario('Beto');
    respuestaDeA = await token(a.nombre);
    sala = respuestaDeA.sala;
    await conectarCon(a, respuestaDeA);
    await conectarCon(b, await token(b.nombre, sala));
    const estado = await esperarEstado(b, (e) => remoto(e, a.nombre)?.microfonoActivo === true, { que: 'la voz de Ana' });
    idA = remoto(estado, a.nombre).identidad;
    await hasta(async () => (await volumenesDeAudio(b)).length === 1, { que: 'el elemento de audio de Ana' });
  });

  it(
    'muting is seen by the others while the microphone stays published; unmuting needs no new publication',
    { timeout: 30000 },
    async () => {
      const antes = await pistaDeMicrofono(sala, idA);
      assert.ok(antes, 'the microphone is published');

      await llamar(a, 'fijarSilencio', true);
      assert.equal((await instantanea(a)).participantes[0].microfonoActivo, false);
      await esperarEstado(b, (e) => remoto(e, a.nombre)?.microfonoActivo === false, { que: 'Ana muda' });
      const muda = await hasta(
        async () => {
          const t = await pistaDeMicrofono(sala, idA);
          return t?.muted ? t : false;
        },
        { que: 'la pista muda en el servidor' },
      );
      assert.equal(muda.sid, antes.sid);

      await llamar(a, 'fijarSilencio', false);
      await esperarEstado(b, (e) => remoto(e, a.nombre)?.microfonoActivo === true, { que: 'Ana con micrófono' });
      const abierta = await hasta(
        async () => {
          const t = await pistaDeMicrofono(sala, idA);
          return t && !t.muted ? t : false;
        },
        { que: 'la pista abierta en el servidor' },
      );
      assert.equal(abierta.sid, antes.sid);
    },
  );

  it('per-person volume, deafening, an identity that comes back, and leaving, the volume remembered', { timeout: 60000 }, async () => {
    await llamar(b, 'cambiarVolumen', idA, 0.3);
    assert.deepEqual(await volumenesDeAudio(b), [0.3]);

    await llamar(b, 'fijarSordera', true);
    assert.deepEqual(await volumenesDeAudio(b), [0]);
    assert.equal(await llamar(b, 'volumenDe', idA), 0.3);
    assert.equal((await instantanea(b)).ensordecido, true);

    await llamar(b, 'fijarSordera', false);
    assert.deepEqual(await volumenesDeAudio(b), [0.3]);

    // A leaves and comes back with the same identity (the same token).
    await llamar(a, 'salir');
    await esperarEstado(b, (e) => !remoto(e, a.nombre), { que: 'Ana fuera' });
    await hasta(async () => (await volumenesDeAudio(b)).length === 0, { que: 'su elemento de audio retirado' });
    assert.equal(await llamar(b, 'volumenDe', idA), 0.3);
    await conectarCon(a, respuestaDeA);
    await esperarEstado(b, (e) => remoto(e, a.nombre)?.identidad === idA, { que: 'Ana de vuelta' });
    await hasta(async () => (await volumenesDeAudio(b)).join() === '0.3', { que: 'el volumen guardado aplicado otra vez' });

    // Leaving forgets deafening; the volume set for Ana is remembered by her name for the
    // group's next call.
    await llamar(b, 'fijarSordera', true);
    await llamar(b, 'salir');
    assert.equal(await llamar(b, 'volumenDe', idA), 1);
    await conectarCon(b, await token(b.nombre, sala));
    const estado = await esperarEstado(b, (e) => e.conectada && remoto(e, a.nombre)?.identidad === idA, { que: 'Beto de vuelta' });
    assert.equal(estado.ensordecido, false);
    await hasta(async () => (await volumenesDeAudio(b)).join() === '0.3', { que: 'el volumen recordado en la llamada nueva' });
  });
});

describe('blocked playback', () => {
  let estricto;

  before(async () => {
    // Playback needs a user gesture here. (Chromium's default policy lets a
    // page that captures the microphone play at once; this one does not.)
    estricto = await lanzarChromium(
      ARGUMENTOS_DE_CHROMIUM.filter((x) => !x.startsWith('--autoplay-policy')).concat('--autoplay-policy=user-gesture-required'),
    );
  });

  after(async () => {
    await estricto?.close();
  });

  it('audioBloqueado follows the client, and activarAudio in a user gesture clears it', { timeout: 60000 }, async () => {
    const a = await usuario('Ana');
    const b = await usuario('Beto', estricto);
    const respuesta = await token(a.nombre);
    await conectarCon(a, respuesta);
    assert.equal((await instantanea(a)).audioBloqueado, false);

    // Joined without any gesture: A's voice cannot start.
    await conectarCon(b, await token(b.nombre, respuesta.sala));
    await esperarEstado(b, (e) => e.audioBloqueado, { que: 'el audio bloqueado' });
    assert.deepEqual(
      (await audios(b)).map((x) => x.pausado),
      [true],
    );

    // Outside a gesture the start is refused: the caller hears of it, still blocked.
    await assert.rejects(llamar(b, 'activarAudio'));
    assert.equal((await instantanea(b)).audioBloqueado, true);

    // The user's click runs activarAudio inside its gesture.
    await evaluar(b, () => {
      document.addEventListener('click', () => void window.moltrexPrueba.llamada.activarAudio(), { once: true });
    });
    await b.pagina.mouse.click(10, 10);
    await esperarEstado(b, (e) => !e.audioBloqueado, { que: 'el audio desbloqueado' });
    assert.deepEqual(
      (await audios(b)).map((x) => x.pausado),
      [false],
    );
  });
});
