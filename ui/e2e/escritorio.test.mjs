// The same join inside the real desktop host under Xvfb: its own web view with
// fake devices opens a channel against the stack, and a Chromium page joins it;
// the host's mute shortcut, its chat (a screenshot pasted from the X clipboard,
// a text typed with real keys), and leaving.
// Needs the host built with the current page:
//   cmake --build --preset desarrollo --target moltrex   (or MOLTREX_BIN)
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { nombresEnSala } from '../../tests/comun/livekit.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila } from '../../tests/escritorio/entorno.mjs';
import { configuracion, esperarEstado, evaluar, filaDe, imagenPng, nombreUnico } from './comun.mjs';
import { suiteDeAnfitrion } from '../../tests/escritorio/suite.mjs';

describe('the desktop host', () => {
  // The stack's invitation handed to the host as the development override.
  const suite = suiteDeAnfitrion({ pantalla: { gestor: false }, entorno: () => entornoDeLaPila(DISPOSITIVOS_FALSOS) });
  let beto;
  const nombre = nombreUnico('Ana');

  const texto = (selector) =>
    suite.escritorio.evaluarTrasCaida(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`);

  it('opens a channel that a browser page then joins; both are in the call', { timeout: 90000 }, async () => {
    // Valid settings, so that the page opens on the sessions screen.
    await suite.escritorio.evaluar(
      `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombre)))}); location.reload(); true`,
    );
    await hasta(async () => (await texto('[data-pantalla="sesiones"] button')).includes('Abrir un canal'), {
      ms: 20000,
      que: 'la pantalla de sesiones en la app de escritorio',
    });
    await suite.escritorio.evaluar(
      `[...document.querySelectorAll('button')].find((b) => b.textContent === 'Abrir un canal').click(); true`,
    );
    await hasta(async () => (await texto('[data-pantalla="llamada"] li.fila .nombre')).join() === `${nombre} tú`, {
      ms: 20000,
      que: 'la llamada en la app de escritorio',
    });

    beto = await suite.persona(nombreUnico('Beto'));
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
    const pulsado = () => suite.escritorio.evaluar(`document.querySelector('.barra button').getAttribute('aria-pressed')`);
    suite.servidorX.xdotool('key', 'ctrl+m');
    await esperarEstado(beto, (e) => escritorioEn(e)?.microfonoActivo === false, { que: 'la app de escritorio muda por su atajo' });
    await hasta(async () => (await pulsado()) === 'true', { que: 'el botón de silencio pulsado' });
    suite.servidorX.xdotool('key', 'ctrl+m');
    await esperarEstado(beto, (e) => escritorioEn(e)?.microfonoActivo === true, { que: 'la app de escritorio abierta por su atajo' });
  });

  it('a screenshot pasted with Control+V and a text typed with real keys reach the browser', { timeout: 60000 }, async () => {
    // What the host's page got from the paste: the copy it sends and decodes its own thumbnail
    // from (a file pasted in this engine can be read only once, so the test does not read it
    // first).
    await suite.escritorio.evaluar(`(() => {
      const original = window.createImageBitmap;
      window.createImageBitmap = (objeto, ...resto) => {
        if (objeto instanceof Blob && objeto.type === 'image/png' && !window.pegadoDePrueba) {
          objeto.arrayBuffer().then((b) => { window.pegadoDePrueba = [...new Uint8Array(b)]; });
        }
        return original.call(window, objeto, ...resto);
      };
      return true;
    })()`);
    const imagen = imagenPng(96, 64, { de: '#64d18a' });
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', '-loops', '1'], {
      env: suite.servidorX.entorno(),
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    xclip.stdin.end(imagen);
    try {
      await suite.escritorio.clic('input[aria-label="Mensaje"]');
      await suite.escritorio.teclas('key', 'ctrl+v');
      const pegado = Buffer.from(await hasta(() => suite.escritorio.evaluar('window.pegadoDePrueba ?? null'), { que: 'el pegado' }));
      // Beto shows the very picture the host's page got, and it draws the same pixels as the
      // image put on the clipboard (the engine re-encodes clipboard images); smaller than a
      // thumbnail, it is shown at its own size.
      const recibida = await hasta(
        () =>
          evaluar(beto, async () => {
            const img = document.querySelector('li.msg img.foto');
            return img ? [...new Uint8Array(await (await fetch(img.src)).arrayBuffer())] : null;
          }),
        { ms: 20000, que: 'la foto en el navegador' },
      );
      const pixeles = (bytes) =>
        evaluar(
          beto,
          async (datos) => {
            const mapa = await createImageBitmap(new Blob([new Uint8Array(datos)], { type: 'image/png' }));
            const lienzo = new OffscreenCanvas(mapa.width, mapa.height);
            const contexto = lienzo.getContext('2d');
            contexto.drawImage(mapa, 0, 0);
            return [mapa.width, mapa.height, ...contexto.getImageData(0, 0, mapa.width, mapa.height).data];
          },
          [...bytes],
        );
      assert.deepEqual(await pixeles(recibida), await pixeles(pegado));
      assert.deepEqual(await pixeles(pegado), await pixeles(imagen));
      assert.deepEqual(
        await suite.escritorio.evaluar(
          `[...document.querySelectorAll('li.msg')].map((li) => li.querySelector('b').textContent + (li.querySelector('img.foto') ? ' foto' : ''))`,
        ),
        ['Tú foto'],
      );
    } finally {
      xclip.kill();
    }

    await suite.escritorio.teclas('type', 'hola desde el escritorio');
    await suite.escritorio.teclas('key', 'Return');
    await hasta(
      () =>
        evaluar(beto, () => [...document.querySelectorAll('li.msg .texto')].map((t) => t.textContent).includes('hola desde el escritorio')),
      { ms: 20000, que: 'el texto en el navegador' },
    );
  });

  it("the host's page process dies in the call: the page comes back and enters the channel again", { timeout: 120000 }, async (t) => {
    const antes = suite.escritorio.salida.length;
    for (const pid of suite.escritorio.renderizadores()) process.kill(pid, 'SIGKILL');
    const muerte = Date.now();
    await hasta(async () => (await texto('[data-pantalla="sesiones"] li.sesion')).some((fila) => fila.includes(nombre)), {
      ms: 30000,
      que: 'el canal en la lista de la página de vuelta',
    });
    assert.match(suite.escritorio.salida.slice(antes), /moltrex: el proceso de la página terminó/);
    // The ended page never said goodbye: the media server lets the host go on its own.
    await esperarEstado(beto, (e) => e.participantes.length === 1, { ms: 60000, que: 'la app de escritorio fuera' });
    const fuera = Date.now() - muerte;

    await suite.escritorio.evaluarTrasCaida(`(() => {
      const fila = [...document.querySelectorAll('li.sesion')].find((li) => li.textContent.includes(${JSON.stringify(nombre)}));
      [...fila.querySelectorAll('button')].find((b) => b.textContent === 'Entrar').click();
      return true;
    })()`);
    await hasta(
      async () => (await texto('[data-pantalla="llamada"] li.fila .nombre')).sort().join() === [`${nombre} tú`, beto.nombre].sort().join(),
      {
        ms: 20000,
        que: 'los dos otra vez en la llamada de la app de escritorio',
      },
    );
    await esperarEstado(beto, (e) => e.participantes.some((p) => !p.esLocal && p.nombre === nombre && p.microfonoActivo), {
      ms: 20000,
      que: 'la voz de la app de escritorio otra vez',
    });
    t.diagnostic(`la otra persona dejó de ver la app de escritorio ${fuera} ms después de caer su página`);
  });

  it('"Salir" in the host leaves the room', { timeout: 30000 }, async () => {
    await suite.escritorio.evaluar(`document.querySelector('button.alarma').click(); true`);
    await esperarEstado(beto, (e) => e.participantes.length === 1, { que: 'la app de escritorio fuera' });
  });
});
