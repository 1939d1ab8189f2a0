// Screen sharing in the real desktop host under Xvfb, with a window manager: the host shares
// its screen and a browser participant finds in the received frames the colour painted on that
// screen; the host watches the browser's share, goes full screen with a real click and comes
// back with Escape to the same place and size; leaving the call ends the host's capture.
// Needs the host built with the current page:
//   cmake --build --preset desarrollo --target moltrex   (or MOLTREX_BIN)
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila } from '../../tests/escritorio/entorno.mjs';
import { colorEnLaEmision, esperarEstado, nombreUnico, parecido } from './comun.mjs';
import { suiteDeAnfitrion } from '../../tests/escritorio/suite.mjs';

// The colour painted on the X screen behind the host's window.
const VERDE = [0, 200, 0];

describe('screen sharing in the desktop host', () => {
  let beto;
  const nombre = nombreUnico('Ana');
  // The stack's invitation handed to the host as the development override.
  const suite = suiteDeAnfitrion({
    entorno: () => entornoDeLaPila(DISPOSITIVOS_FALSOS),
    antes: () => {
      execFileSync('xsetroot', ['-solid', `rgb:${VERDE.map((c) => c.toString(16).padStart(2, '0')).join('/')}`], {
        env: suite.servidorX.entorno(),
      });
    },
    preparar: async () => {
      beto = await suite.personaEnElCanal(nombre, nombreUnico('Beto'), { abrir: () => suite.escritorio.clic('main > button:last-child') });
    },
  });

  it('shares the screen it is on: the browser receives that screen', { timeout: 60000 }, async () => {
    // Every track a capture gives the page is kept, to read its state after leaving.
    await suite.escritorio.guardarCapturas();
    await suite.escritorio.clic('.propia button');
    await hasta(() => suite.escritorio.evaluar(`document.querySelector('.propia button').textContent.trim() === 'Dejar de compartir'`), {
      que: 'compartiendo',
    });
    // No sound server runs on this display: the share goes without sound, as the panel says,
    // truly for this platform; nothing shows as an error.
    assert.deepEqual(
      await suite.escritorio.evaluar(
        `[document.querySelector('.propia .rotulo')?.textContent.trim(), document.querySelectorAll('.aviso').length]`,
      ),
      ['sin audio · no hay servidor de sonido PipeWire en esta sesión', 0],
    );

    await beto.pagina.locator('button.emision').click();
    // A corner of the received frame, far from the host's window, is the painted colour.
    const color = await hasta(() => colorEnLaEmision(beto, 0.95, 0.95), { ms: 20000, que: 'un fotograma recibido' });
    assert.ok(parecido(color, VERDE), `color recibido ${color}`);
    await beto.pagina.getByRole('button', { name: 'Cerrar' }).click();
  });

  it('watches a share, full screen with a click, back to the same place and size with Escape', { timeout: 60000 }, async () => {
    await beto.pagina.locator('.propia button').click();
    await hasta(() => suite.escritorio.evaluar(`document.querySelectorAll('button.emision').length === 1`), { que: 'la emisión de Beto' });
    await suite.escritorio.clic('button.emision');
    await hasta(() => suite.escritorio.evaluar(`(document.querySelector('.abierta video')?.videoWidth ?? 0) > 0`), {
      ms: 20000,
      que: 'el vídeo',
    });

    const geometria = () => {
      const texto = suite.servidorX.xdotool('getwindowgeometry', '--shell', suite.escritorio.ventana());
      const v = Object.fromEntries(
        texto
          .trim()
          .split('\n')
          .map((l) => l.split('=')),
      );
      return { x: Number(v.X), y: Number(v.Y), ancho: Number(v.WIDTH), alto: Number(v.HEIGHT) };
    };
    const antes = geometria();
    await suite.escritorio.clic('.abierta video');
    await hasta(() => geometria().ancho === 1280 && geometria().alto === 1024, { que: 'la ventana a pantalla completa' });
    assert.equal(await suite.escritorio.evaluar('document.fullscreenElement?.tagName ?? null'), 'VIDEO');
    await suite.escritorio.teclas('key', 'Escape');
    // A throw makes the last geometry seen part of the failure.
    await hasta(
      () => {
        const ahora = JSON.stringify(geometria());
        if (ahora !== JSON.stringify(antes)) throw new Error(ahora);
        return true;
      },
      { que: `la ventana como estaba (${JSON.stringify(antes)})` },
    );
    assert.equal(await suite.escritorio.evaluar('document.fullscreenElement'), null);
  });

  it('leaving the call ends the capture', { timeout: 30000 }, async () => {
    assert.deepEqual(await suite.escritorio.evaluar('window.capturasDePrueba.map((p) => p.readyState)'), ['live']);
    await suite.escritorio.clic('button.alarma');
    await esperarEstado(beto, (e) => e.participantes.length === 1, { que: 'la app de escritorio fuera' });
    await hasta(() => suite.escritorio.evaluar(`window.capturasDePrueba.every((p) => p.readyState === 'ended')`), {
      que: 'la captura terminada',
    });
  });
});
