// The call screen in a real call: rows in Spanish order, the mute button with its cue seen by
// the others, and leaving. The stack's LiveKit and token service, Chromium with fake devices.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { abrirCanal, conectarCon, esperarEstado, esperarPantalla, evaluar, llamar, suiteDeNavegador, token } from './comun.mjs';

const { usuario } = suiteDeNavegador();

// The frequency of each 60 ms tone of a cue, from its zero crossings (24 kHz, 1440 samples).
function frecuencias(bytes) {
  const datos = new DataView(Uint8Array.from(bytes).buffer);
  const muestras = (datos.byteLength - 44) / 2;
  const tonos = [];
  for (let inicio = 0; inicio < muestras; inicio += 1440) {
    let cruces = 0;
    for (let i = inicio + 1; i < inicio + 1440; i++) {
      const a = datos.getInt16(44 + 2 * (i - 1), true);
      const b = datos.getInt16(44 + 2 * i, true);
      if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) cruces++;
    }
    tonos.push(Math.round(cruces / 2 / 0.06 / 10) * 10);
  }
  return tonos;
}

// Counting crossings is rough (the fades shorten a tone); 440 and 660 are far apart.
const cercaDe = (medidas) => medidas.map((f) => (Math.abs(f - 440) <= 30 ? 440 : Math.abs(f - 660) <= 30 ? 660 : f));

// Keeps every WAV clip the page hands to the player.
const grabarClips = (u) =>
  evaluar(u, () => {
    window.clipsDePrueba = [];
    const original = URL.createObjectURL;
    URL.createObjectURL = (objeto) => {
      if (objeto instanceof Blob && objeto.type === 'audio/wav') window.clipsDePrueba.push(objeto);
      return original.call(URL, objeto);
    };
  });
const ultimoClip = (u) => evaluar(u, async () => [...new Uint8Array(await window.clipsDePrueba.at(-1).arrayBuffer())]);

describe('the call screen in a real call', () => {
  let marta;
  let otros;
  before(async () => {
    marta = await usuario('Marta');
    await abrirCanal(marta);
    const { sala } = await llamar(marta, 'instantanea');
    otros = [];
    for (const nombre of ['Zoe', 'Ñoño', 'Nuria', 'álvaro']) {
      const u = await usuario(nombre);
      await conectarCon(u, await token(u.nombre, sala));
      otros.push(u);
    }
    await esperarEstado(marta, (e) => e.participantes.length === 5, { que: 'los cinco en la sala', ms: 20000 });
  });

  it('reads the rows local first, then in Spanish order', { timeout: 30000 }, async () => {
    await hasta(async () => (await marta.pagina.locator('li.fila').count()) === 5, { que: 'cinco filas' });
    assert.deepEqual(await marta.pagina.locator('li.fila .nombre').allTextContents(), ['Marta tú', 'álvaro', 'Nuria', 'Ñoño', 'Zoe']);
    const codigo = await marta.pagina.locator('header .canal b').textContent();
    const { sala } = await llamar(marta, 'instantanea');
    assert.equal(codigo, sala.slice(sala.lastIndexOf('-') + 1, sala.lastIndexOf('-') + 5).toUpperCase());
    // Only the others have a volume slider, at 100 while never changed.
    assert.deepEqual(await marta.pagina.locator('li.fila input.volumen').evaluateAll((xs) => xs.map((x) => x.value)), [
      '100',
      '100',
      '100',
      '100',
    ]);
  });

  it('the mute button toggles, the others see it, and the cue falls on mute and rises on unmute', { timeout: 30000 }, async () => {
    await grabarClips(marta);
    const boton = marta.pagina.locator('.barra button').first();
    assert.equal(await boton.getAttribute('aria-pressed'), 'false');
    assert.match(await boton.textContent(), /^Silenciar/);
    assert.equal(await boton.locator('kbd.atajo').textContent(), 'Ctrl + M');

    const martaEn = (e) => e.participantes.find((p) => p.nombre === 'Marta');
    await boton.click();
    await hasta(async () => (await boton.getAttribute('aria-pressed')) === 'true', { que: 'el botón pulsado' });
    assert.match(await boton.textContent(), /^Silenciado/);
    await esperarEstado(otros[0], (e) => martaEn(e)?.microfonoActivo === false, { que: 'Marta muda para Zoe' });
    await hasta(async () => (await evaluar(marta, () => window.clipsDePrueba.length)) === 1, { que: 'el aviso al silenciar' });
    assert.deepEqual(cercaDe(frecuencias(await ultimoClip(marta))), [660, 440]);
    const luz = marta.pagina.locator('li.fila').first().locator('.luz');
    await hasta(async () => (await luz.textContent()) === 'MUDO', { que: 'MUDO en la fila de Marta' });

    await boton.click();
    await hasta(async () => (await boton.getAttribute('aria-pressed')) === 'false', { que: 'el botón suelto' });
    await esperarEstado(otros[0], (e) => martaEn(e)?.microfonoActivo === true, { que: 'Marta abierta para Zoe' });
    await hasta(async () => (await evaluar(marta, () => window.clipsDePrueba.length)) === 2, { que: 'el aviso al abrir' });
    assert.deepEqual(cercaDe(frecuencias(await ultimoClip(marta))), [440, 660]);
  });

  it('"Salir" leaves the room before the sessions screen comes back', { timeout: 30000 }, async () => {
    await marta.pagina.getByRole('button', { name: 'Salir' }).click();
    await esperarPantalla(marta, 'sesiones');
    // By the time the screen changed, the room was already left.
    assert.deepEqual((await llamar(marta, 'instantanea')).participantes, []);
    await esperarEstado(otros[0], (e) => !e.participantes.some((p) => p.nombre === 'Marta'), { que: 'Marta fuera' });
  });
});
