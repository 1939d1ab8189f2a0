// What a screen share from the desktop host takes, under Xvfb with a window manager and two
// windows of other programs, a red one whose title carries markup and a blue one, with a
// Chromium person in the call. Where the host's engine leaves the choice to it (Qt 6.7 and
// later), the share panel lists the screen and both windows (titles as text, never the host's
// own window); a cancel shares nothing and shows nothing; a chosen window is what the capture
// holds and what the person receives; a choice the host did not offer is refused and shares
// nothing. Where the engine does not ask (Qt 6.4), the panel says before the share that the
// whole screen goes, and the whole screen goes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { colorEnLaEmision, parecido } from '../../ui/e2e/comun.mjs';
import { hasta } from '../comun/ayudas.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila } from './entorno.mjs';
import { suiteDeAnfitrion } from './suite.mjs';

const ROJO = [255, 0, 0];
const AZUL = [0, 0, 255];
const PANTALLA_ENTERA = 'se compartirá la pantalla entera';
const YA_NO_ESTA = 'Lo que elegiste ya no está: no se compartió nada.';

describe('qué se comparte desde la app de escritorio', () => {
  let beto;
  const ventanas = [];
  let eligeElAnfitrion;
  const titulos = {};

  // A window of another program, all of one colour, with the title the system ends up giving it.
  async function abrirVentana(color, titulo, buscado, x) {
    const proceso = spawn('display', ['-title', titulo, '-geometry', `+${x}+60`, '-size', '320x240', `xc:${color}`], {
      env: suite.servidorX.entorno(),
      stdio: 'ignore',
    });
    ventanas.push(proceso);
    const id = await hasta(() => suite.servidorX.xdotool('search', '--onlyvisible', '--name', buscado).trim().split('\n')[0], {
      que: `la ventana ${color}`,
    });
    return suite.servidorX.xdotool('getwindowname', id).trim();
  }

  const suite = suiteDeAnfitrion({
    entorno: () => entornoDeLaPila(DISPOSITIVOS_FALSOS),
    antes: async () => {
      titulos.roja = await abrirVentana('red', 'Ventana roja <b>&amp;</b>', 'Ventana roja', 620);
      titulos.azul = await abrirVentana('blue', 'Ventana azul', 'Ventana azul', 960);
    },
    preparar: async () => {
      const [, mayor, menor] = /QtWebEngine\/(\d+)\.(\d+)/.exec(await suite.escritorio.evaluar('navigator.userAgent'));
      eligeElAnfitrion = Number(mayor) > 6 || (Number(mayor) === 6 && Number(menor) >= 7);
      beto = await suite.personaEnElCanal(`Sel${process.pid % 1000}`, `Beto${process.pid % 1000}`);
      await suite.escritorio.guardarCapturas();
    },
    cerrar: () => {
      for (const proceso of ventanas) proceso.kill();
    },
  });

  const botonPropio = () => suite.escritorio.evaluar(`document.querySelector('.propia button').textContent.trim()`);
  const rotulosPropios = () => suite.escritorio.evaluar(`[...document.querySelectorAll('.propia .rotulo')].map((r) => r.textContent.trim())`);
  const avisos = () => suite.escritorio.evaluar(`[...document.querySelectorAll('.aviso, .aviso-eleccion')].map((p) => p.textContent.trim())`);
  const capturas = () => suite.escritorio.evaluar(`window.capturasDePrueba.filter((p) => p.kind === 'video').length`);
  const ofrecidas = () =>
    suite.escritorio.evaluar(`[...document.querySelectorAll('.selector .fuente')].map((b) => [b.dataset.tipo, b.querySelector('.fuente-nombre').textContent])`);

  async function pedirLaLista() {
    await suite.escritorio.clic('.propia button');
    await hasta(async () => (await ofrecidas()).length > 0, { ms: 10000, que: 'la lista de lo que se puede compartir' });
  }

  async function elegir(nombre) {
    const marcado = await suite.escritorio.ejecutar((buscado) => {
      const boton = [...document.querySelectorAll('.selector .fuente')].find((b) => b.querySelector('.fuente-nombre').textContent === buscado);
      if (boton) boton.id = 'elegida';
      return !!boton;
    }, nombre);
    assert.ok(marcado, `«${nombre}» en la lista`);
    await suite.escritorio.clic('#elegida');
  }

  // The centre of the newest capture's frame, with its label and kind of surface.
  async function loQueTieneLaCaptura() {
    return hasta(
      () =>
        suite.escritorio.evaluar(`(async () => {
          const pista = window.capturasDePrueba.filter((p) => p.kind === 'video').at(-1);
          if (!pista || pista.readyState !== 'live') return false;
          const video = document.createElement('video');
          video.muted = true;
          video.srcObject = new MediaStream([pista]);
          await video.play();
          await new Promise((listo) => video.requestVideoFrameCallback(listo));
          const lienzo = new OffscreenCanvas(video.videoWidth, video.videoHeight);
          const contexto = lienzo.getContext('2d');
          contexto.drawImage(video, 0, 0);
          const centro = [...contexto.getImageData(video.videoWidth >> 1, video.videoHeight >> 1, 1, 1).data.slice(0, 3)];
          video.srcObject = null;
          return { centro, etiqueta: pista.label, superficie: pista.getSettings().displaySurface };
        })()`),
      { ms: 15000, que: 'un fotograma de la captura' },
    );
  }

  // The centre of the frame Beto receives of the host's share, once it is the expected colour
  // (the first frames may still be the previous share's); the last colour seen on failure.
  async function recibeBeto(esperado) {
    await beto.pagina.locator('button.emision').click();
    await hasta(
      async () => {
        const visto = await colorEnLaEmision(beto);
        // A throw makes the last colour seen part of the failure.
        if (visto !== null && !parecido(visto, esperado)) throw new Error(`visto ${JSON.stringify(visto)}`);
        return visto !== null;
      },
      { ms: 20000, que: `el color ${esperado} en lo que recibe Beto` },
    );
    await beto.pagina.getByRole('button', { name: 'Cerrar' }).click();
  }

  async function dejarDeCompartir() {
    await suite.escritorio.clic('.propia button');
    await hasta(async () => (await botonPropio()) === 'Compartir pantalla', { que: 'la comparticion parada' });
  }

  test('el motor sin selector: se dice antes y se comparte la pantalla entera', { timeout: 60000 }, async (t) => {
    if (eligeElAnfitrion) {
      // This host asks; its own form is the next test's.
      assert.deepEqual(await rotulosPropios(), []);
      return t.diagnostic('el motor de esta compilación deja elegir');
    }
    assert.deepEqual(await rotulosPropios(), [PANTALLA_ENTERA]);
    await suite.escritorio.clic('.propia button');
    await hasta(async () => (await botonPropio()) === 'Dejar de compartir', { que: 'compartiendo' });
    // Older engines do not name the surface; the track's label says it is a screen.
    const captura = await loQueTieneLaCaptura();
    assert.ok(captura.superficie === 'monitor' || (captura.superficie === undefined && /^screen:/.test(captura.etiqueta)), JSON.stringify(captura));
    assert.deepEqual(await ofrecidas(), []);
    assert.equal((await rotulosPropios()).includes(PANTALLA_ENTERA), false);
    await dejarDeCompartir();
  });

  test('el selector: la lista, cancelar, una ventana, otra, y una elección que no se ofreció', { timeout: 120000 }, async (t) => {
    if (!eligeElAnfitrion) {
      // This engine cannot ask: the host refuses a choice instead of pretending to make it.
      await assert.rejects(
        suite.escritorio.evaluar(`window.__moltrex.invocar('elegir_fuente', { tipo: 'ventana', fila: 0, nombre: 'Ventana azul' })`),
        /se comparte la pantalla entera/,
      );
      return t.diagnostic('el motor de esta compilación no deja elegir');
    }
    assert.deepEqual(await rotulosPropios(), []);
    await pedirLaLista();
    const lista = await ofrecidas();
    assert.deepEqual(
      lista.filter(([tipo]) => tipo === 'pantalla'),
      [['pantalla', 'Pantalla entera']],
    );
    const nombresDeVentanas = lista.filter(([tipo]) => tipo === 'ventana').map(([, nombre]) => nombre);
    assert.ok(nombresDeVentanas.includes(titulos.roja), `${titulos.roja} en ${JSON.stringify(nombresDeVentanas)}`);
    assert.ok(nombresDeVentanas.includes(titulos.azul), JSON.stringify(nombresDeVentanas));
    assert.equal(nombresDeVentanas.includes('moltrex'), false, 'the host does not offer its own window');
    // The title's markup is text: no element came from it.
    assert.equal(await suite.escritorio.evaluar(`document.querySelectorAll('.selector b').length`), 0);

    // Cancel: nothing shared, nothing shown.
    await suite.escritorio.clic('.selector .panel-cab button');
    await hasta(async () => (await ofrecidas()).length === 0, { que: 'la lista cerrada' });
    await esperar(1000);
    assert.deepEqual([await botonPropio(), await capturas(), await avisos()], ['Compartir pantalla', 0, []]);

    for (const [titulo, color] of [
      [titulos.roja, ROJO],
      [titulos.azul, AZUL],
    ]) {
      await pedirLaLista();
      await elegir(titulo);
      await hasta(async () => (await botonPropio()) === 'Dejar de compartir', { que: `compartiendo ${titulo}` });
      const captura = await loQueTieneLaCaptura();
      assert.equal(captura.superficie, 'window', JSON.stringify(captura));
      assert.ok(parecido(captura.centro, color), `${titulo}: ${JSON.stringify(captura)}`);
      await recibeBeto(color);
      await dejarDeCompartir();
    }

    // A row the list does not hold under that name: refused and cancelled, never the whole screen.
    const antes = await capturas();
    await pedirLaLista();
    await assert.rejects(
      suite.escritorio.evaluar(`window.__moltrex.invocar('elegir_fuente', { tipo: 'ventana', fila: 9999, nombre: ${JSON.stringify(titulos.azul)} })`),
      new RegExp(YA_NO_ESTA),
    );
    await esperar(1000);
    assert.deepEqual([await botonPropio(), await capturas()], ['Compartir pantalla', antes]);
    // The list the page still shows answers nothing now; closing it is harmless.
    await suite.escritorio.clic('.selector .panel-cab button');
    await hasta(async () => (await ofrecidas()).length === 0, { que: 'la lista cerrada' });
    assert.deepEqual(await avisos(), []);
  });
});
