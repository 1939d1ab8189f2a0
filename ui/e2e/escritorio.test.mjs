// The same join inside the real desktop host under Xvfb: its own web view with
// fake devices opens a channel against the stack, and a Chromium page joins it.
// Needs the host built with the current page:
//   cmake --build --preset desarrollo --target moltrex   (or MOLTREX_BIN)
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { Escritorio, ejecutable, ServidorX } from '../../tests/escritorio/entorno.mjs';
import {
  abrirPagina,
  asegurarPila,
  cerrarPagina,
  cerrarServidorDePaginas,
  configuracion,
  esperarEstado,
  filaDe,
  hasta,
  lanzarChromium,
  nombreUnico,
  nombresEnSala,
  paginaConstruida,
} from './comun.mjs';

const falta = existsSync(ejecutable) ? false : `no desktop host at ${ejecutable}`;

describe('the desktop host', { skip: falta }, () => {
  let servidorX;
  let escritorio;
  let navegador;
  let beto;

  before(async () => {
    asegurarPila();
    servidorX = await ServidorX.abrir({ gestor: false });
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
    });
    navegador = await lanzarChromium();
  });

  after(async () => {
    await cerrarPagina(beto);
    await navegador?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  it('opens a channel that a browser page then joins; both are in the call', { timeout: 90000 }, async () => {
    const nombre = nombreUnico('Ana');
    const texto = (selector) => escritorio.evaluar(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`);

    // Valid settings, so that the page opens on the sessions screen.
    await escritorio.evaluar(
      `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombre)))}); location.reload(); true`,
    );
    await hasta(async () => (await texto('[data-pantalla="sesiones"] button')).includes('Abrir un canal'), {
      ms: 20000,
      que: 'la pantalla de sesiones en la app de escritorio',
    });
    await escritorio.evaluar(
      `[...document.querySelectorAll('button')].find((b) => b.textContent === 'Abrir un canal').click(); true`,
    );
    await hasta(async () => (await texto('[data-pantalla="llamada"] li.fila .nombre')).join() === `${nombre} tú`, {
      ms: 20000,
      que: 'la llamada en la app de escritorio',
    });

    beto = await abrirPagina(navegador, paginaConstruida('127.0.0.1'), nombreUnico('Beto'));
    const fila = filaDe(beto, nombre);
    await fila.waitFor({ timeout: 8000 });
    await fila.getByRole('button', { name: 'Entrar' }).click();
    const estado = await esperarEstado(
      beto,
      (e) => e.conectada && e.participantes.some((p) => !p.esLocal && p.nombre === nombre && p.microfonoActivo),
      { que: 'la voz de la app de escritorio' },
    );
    await hasta(async () => (await texto('[data-pantalla="llamada"] li.fila .nombre')).join() === `${nombre} tú,${beto.nombre}`, {
      que: 'los dos en la llamada de la app de escritorio',
    });
    assert.deepEqual((await nombresEnSala(estado.sala)).sort(), [nombre, beto.nombre].sort());

    // The mute shortcut works system-wide: Control+M pressed on the X server mutes the host,
    // and Beto sees it; pressed again, it opens the microphone.
    const escritorioEn = (e) => e.participantes.find((p) => !p.esLocal && p.nombre === nombre);
    const pulsado = () => escritorio.evaluar(`document.querySelector('.barra button').getAttribute('aria-pressed')`);
    servidorX.xdotool('key', 'ctrl+m');
    await esperarEstado(beto, (e) => escritorioEn(e)?.microfonoActivo === false, { que: 'la app de escritorio muda por su atajo' });
    await hasta(async () => (await pulsado()) === 'true', { que: 'el botón de silencio pulsado' });
    servidorX.xdotool('key', 'ctrl+m');
    await esperarEstado(beto, (e) => escritorioEn(e)?.microfonoActivo === true, { que: 'la app de escritorio abierta por su atajo' });

    // "Salir" in the host leaves the room.
    await escritorio.evaluar(`document.querySelector('button.alarma').click(); true`);
    await esperarEstado(beto, (e) => e.participantes.length === 1, { que: 'la app de escritorio fuera' });
  });
});
