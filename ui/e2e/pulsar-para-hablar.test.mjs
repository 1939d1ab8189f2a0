// Push-to-talk between real pages: the stack's LiveKit and token service, Chromium with the
// repository's voice fixture as every microphone. Ana talks only while she holds V (the page's
// own keys in a plain browser); Beto measures what arrives from her with an analyser on the
// audio element that plays her voice: silence before the press, sound while held and for the
// tail, silence after, and nothing at all while she is muted whatever the key does.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SILENCIO_DIGITAL_RMS, sonido } from '../../tests/comun/ayudas.mjs';
import {
  abrirCanal,
  empezarAMedir,
  esperarEstado,
  esperarPantalla,
  evaluar,
  filaDe,
  llamar,
  nivelesEntre,
  nombreUnico,
  parteSobre,
  relojDe,
  suiteDeNavegador,
} from './comun.mjs';

const COLA_MS = 250;

const suite = suiteDeNavegador({ microfono: sonido('voz-con-ruido.wav') });

const ahora = relojDe;
const niveles = nivelesEntre;
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const conSonido = (lista) => parteSobre(lista, SILENCIO_DIGITAL_RMS);

describe('pulsar para hablar', () => {
  it('sound reaches the other person only while the key is held and for the tail; muted, never', { timeout: 90000 }, async () => {
    const a = await suite.usuario(nombreUnico('Ana'));
    const b = await suite.usuario(nombreUnico('Beto'));
    await evaluar(
      a,
      (cola) => {
        localStorage.setItem('moltrex.voz', JSON.stringify({ modo: 'pulsar', atajoHablar: 'KeyV', colaMs: cola, supresion: 'ninguna' }));
      },
      COLA_MS,
    );

    await abrirCanal(a);
    const fila = filaDe(b, a.nombre);
    await fila.waitFor({ timeout: 8000 });
    await fila.getByRole('button', { name: 'Entrar' }).click();
    await esperarPantalla(b, 'llamada');
    await esperarEstado(b, (e) => e.conectada && e.participantes.some((p) => !p.esLocal && p.microfonoActivo), {
      que: 'Ana en la sala con el micrófono abierto',
    });
    assert.equal(await a.pagina.getByText('Pulsar para hablar: aguanta').count(), 1);
    assert.equal(await empezarAMedir(b), 1);
    await esperar(2500);

    // Relative to Beto's clock: the key's moments are taken there too.
    const antes = await ahora(b);
    await esperar(1500);
    const pulsada = await ahora(b);
    await a.pagina.keyboard.down('KeyV');
    await esperar(2000);
    const soltada = await ahora(b);
    await a.pagina.keyboard.up('KeyV');
    await esperar(2000);
    const fin = await ahora(b);

    const previo = await niveles(b, antes, pulsada);
    // The path to Beto (encoding, network, jitter buffer) takes a moment both ways.
    const sostenida = await niveles(b, pulsada + 400, soltada);
    const cola = await niveles(b, soltada, soltada + COLA_MS);
    const despues = await niveles(b, soltada + COLA_MS + 600, fin);
    assert.ok(conSonido(previo) < 0.05, `sonido antes de pulsar: ${conSonido(previo)}`);
    assert.ok(conSonido(sostenida) > 0.9, `sonido con la tecla pulsada: ${conSonido(sostenida)}`);
    assert.ok(conSonido(cola) > 0.5, `sonido en la cola: ${conSonido(cola)}`);
    assert.ok(conSonido(despues) < 0.05, `sonido tras la cola: ${conSonido(despues)}`);
    // The others' rows keep the real mute's light: Ana stays open all along.
    const estado = await esperarEstado(b, (e) => e.participantes.some((p) => !p.esLocal), { que: 'la fila de Ana' });
    assert.equal(estado.participantes.find((p) => !p.esLocal).microfonoActivo, true);

    // Muted: nothing whatever the key does.
    await llamar(a, 'fijarSilencio', true);
    await esperar(500);
    const mudoDesde = await ahora(b);
    await a.pagina.keyboard.down('KeyV');
    await esperar(1500);
    await a.pagina.keyboard.up('KeyV');
    const mudoHasta = await ahora(b);
    const mudo = await niveles(b, mudoDesde + 400, mudoHasta);
    assert.ok(conSonido(mudo) < 0.05, `sonido silenciada: ${conSonido(mudo)}`);

    assert.deepEqual(
      a.consola.filter((l) => l.startsWith('pageerror')),
      [],
    );
  });
});
