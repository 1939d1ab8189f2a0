// The look of the screens in the real desktop host under Xvfb (with a window manager): the same
// states as in Chromium, photographed from the X server's copy of the host's window at its two
// sizes and compared with references reviewed for the host, the same colour rules over its
// page, and the same computed-style checks of the call screen, driven by real keys and pointer
// through XTest. The stack runs for real; the host's requests to the token service pass through DevTools,
// which holds them back for the loading and joining states and keeps only this test's channels
// in the list. The people in the call are Chromium pages whose fake microphones play files: a
// steady tone for the one who speaks (the media server reports a level that holds still), and
// silence for everyone else, the host included. The room's code, random, is masked.
//
// Needs the host built with the current page:
//   cmake --build --preset desarrollo --target moltrex   (or MOLTREX_BIN)
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { ejecutable, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirCanal, abrirPagina, cerrarPagina, conectarCon, esperarEstado, llamar, token } from './comun.mjs';
import { escribirWav, seno, TASA_DE_MUESTREO } from '../../tests/comun/wav.mjs';
import {
  ANILLO,
  atajoVisible,
  BORDE_BAJO_EL_PUNTERO,
  COLOR,
  coloresFueraDeSitio,
  comprobarFilas,
  comprobarMedidores,
  compartirDesde,
  compuerta,
  fotografiar,
  HUNDIDO_UN_PIXEL,
  llenarChat,
  MASCARA_DE_EMISION,
  MASCARA_DE_NIVEL,
  medirChat,
  REGLAS_DEL_CHAT,
  medirAnillo,
  medirBoton,
  medirFilas,
  medirMedidores,
  pintura,
  PULSADO,
  PULSADO_E_INACTIVO,
  regionesDe,
  SORDERA,
  TAMANOS,
  tintaRecortada,
} from './aspecto-comun.mjs';

describe('the look of the screens in the desktop host', { concurrency: 1 }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-aspecto-'));
  const tono = join(dir, 'tono.wav');
  const silencio = join(dir, 'silencio.wav');
  let servidorX;
  let escritorio;
  let voz;
  let mudos;
  let comparador;
  let dirPagina;
  const abiertas = [];
  // This test's rooms, in the order the host's list shows them.
  const salas = [];
  const lista = compuerta();
  const entrada = compuerta();

  before(async () => {
    // A missing host fails the suite; it never skips it.
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    asegurarPila();
    // A sine at −6 dBov RMS.
    // A 400 Hz sine at -6 dBFS RMS, and silence: a second each.
    escribirWav(
      tono,
      seno(1, 400, () => 10 ** (-6 / 20) * Math.SQRT2),
    );
    escribirWav(silencio, new Float32Array(TASA_DE_MUESTREO));
    dirPagina = paginaConstruida();
    servidorX = await ServidorX.abrir({ gestor: true });
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: entornoDeLaPila({
        QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${silencio}`,
      }),
    });
    await hasta(() => escritorio.ventana(), { que: 'la ventana' });
    servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
    voz = await lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, `--use-file-for-fake-audio-capture=${tono}`]);
    mudos = await lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, `--use-file-for-fake-audio-capture=${silencio}`]);
    comparador = await mudos.newPage();

    // The host's requests to the token service (through its gateway): the list keeps only this test's rooms, in
    // their order; both can be held back.
    const devtools = escritorio.devtools;
    devtools.al('Fetch.requestPaused', async ({ requestId, request, responseStatusCode, responseHeaders }) => {
      try {
        // A preflight, if one is shown, goes on as it is.
        if (request.method !== 'GET') {
          await devtools.enviar('Fetch.continueRequest', { requestId });
          return;
        }
        // Through the host's gateway: /<secret>/s/sesiones.
        if (!new URL(request.url).pathname.endsWith('/s/sesiones')) {
          await entrada.pasar();
          await devtools.enviar('Fetch.continueRequest', { requestId });
          return;
        }
        await lista.pasar();
        const { body, base64Encoded } = await devtools.enviar('Fetch.getResponseBody', { requestId });
        const todas = JSON.parse(base64Encoded ? Buffer.from(body, 'base64').toString() : body);
        const propias = salas.map((sala) => todas.find((s) => s.sala === sala)).filter(Boolean);
        await devtools.enviar('Fetch.fulfillRequest', {
          requestId,
          responseCode: responseStatusCode,
          responseHeaders: responseHeaders.filter(({ name }) => name.toLowerCase() !== 'content-length'),
          body: Buffer.from(JSON.stringify(propias)).toString('base64'),
        });
      } catch {
        // The request went with its page (a reload).
      }
    });
    await devtools.enviar('Fetch.enable', {
      patterns: [
        { urlPattern: '*/sesiones*', requestStage: 'Response' },
        { urlPattern: '*/token*', requestStage: 'Request' },
      ],
    });
  });

  after(async () => {
    for (const u of abiertas) await cerrarPagina(u);
    await voz?.close();
    await mudos?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
    rmSync(dir, { recursive: true, force: true });
  });

  const texto = (selector) =>
    escritorio.evaluar(`[...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent).join(' ')`);
  // The pointer rests outside the window, so that nothing shows as under it.
  const apartarPuntero = () => servidorX.xdotool('mousemove', '1279', '1023');

  // The elements `mascara` selects are covered, with a margin for their glyphs' ink.
  function fotografiarAnfitrion(nombre, { mascara = [] } = {}) {
    return fotografiar(comparador, nombre, {
      carpeta: 'escritorio',
      tomar: async ({ width, height }) => {
        await escritorio.redimensionar(width, height);
        return escritorio.capturar();
      },
      enmascarar: () => escritorio.ejecutar(regionesDe, { selectores: mascara, margen: 3 }),
    });
  }

  async function revisarColores() {
    assert.deepEqual(await escritorio.ejecutar(coloresFueraDeSitio, COLOR), []);
  }

  async function usuario(navegador, nombre) {
    const u = await abrirPagina(navegador, dirPagina, nombre);
    abiertas.push(u);
    return u;
  }

  // Joins `sala` (a new one when absent) through the call session with the voice processing
  // off, so that the tone reaches the server as it is.
  async function unirse(u, sala) {
    await conectarCon(u, await token(u.nombre, sala), { echoCancellation: false, noiseSuppression: false });
    return (await esperarEstado(u, (e) => e.conectada && e.sala !== '', { que: 'la sala' })).sala;
  }

  it('settings: the defaults with their problems, then filled in with real keys', { timeout: 60000 }, async () => {
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="configuracion"]')`), { que: 'la configuración' });
    await hasta(() => escritorio.evaluar(`!document.querySelector('#microfono').disabled`), { que: 'los dispositivos' });
    apartarPuntero();
    // The field holds the stack's invitation, made anew with the stack: covered.
    await fotografiarAnfitrion('configuracion-inicial', { mascara: ['#invitacion'] });
    await revisarColores();

    await escritorio.clic('input[autocomplete="nickname"]');
    await escritorio.teclas('type', '--delay', '40', 'Ana');
    await escritorio.clic('button[aria-labelledby="rotulo-atajo"]');
    await escritorio.teclas('keydown', 'ctrl', 'keydown', 'm');
    await escritorio.teclas('keyup', 'm', 'keyup', 'ctrl');
    await hasta(() => escritorio.evaluar(`!document.querySelector('.pendientes')`), { que: 'sin problemas' });
    // A click on the empty frame takes the focus off the field.
    servidorX.xdotool('mousemove', '--window', escritorio.ventana(), '1', '1', 'click', '1');
    apartarPuntero();
    await fotografiarAnfitrion('configuracion-completa', { mascara: ['#invitacion'] });
    await revisarColores();
  });

  it('sessions: loading, then empty', { timeout: 60000 }, async () => {
    lista.cerrar();
    try {
      await escritorio.clic('button.principal');
      await hasta(async () => (await texto('[data-pantalla="sesiones"] .canales .vacio')) === 'Buscando canales…', { que: 'la carga' });
      apartarPuntero();
      await fotografiarAnfitrion('sesiones-buscando');
      await revisarColores();
    } finally {
      lista.abrir();
    }
    await hasta(async () => /No hay nadie conectado/.test(await texto('.canales .vacio')), { que: 'la lista vacía' });
    await fotografiarAnfitrion('sesiones-vacia');
    await revisarColores();
  });

  let marta;
  let carla;
  let maximiliano;

  it('sessions: three channels, then joining the first', { timeout: 120000 }, async () => {
    marta = await usuario(voz, 'Marta');
    salas.push(await unirse(marta));
    carla = await usuario(mudos, 'Carla');
    await unirse(carla, salas[0]);
    await llamar(carla, 'fijarSilencio', true);
    maximiliano = await usuario(mudos, 'Maximiliano Villaseñor');
    await unirse(maximiliano, salas[0]);
    for (const nombre of ['Sofía', 'Tomás']) salas.push(await abrirCanal(await usuario(mudos, nombre)));

    await hasta(async () => (await texto('li.sesion .cuenta')) === '3 1 1', { ms: 30000, que: 'los tres canales con 3, 1 y 1' });
    await fotografiarAnfitrion('sesiones-tres');
    await revisarColores();

    entrada.cerrar();
    try {
      await escritorio.clic('li.sesion button');
      await hasta(async () => (await texto('li.sesion button')).startsWith('Entrando…'), { que: 'Entrando…' });
      apartarPuntero();
      await fotografiarAnfitrion('sesiones-entrando');
      await revisarColores();
    } finally {
      entrada.abrir();
    }
  });

  describe('a call of four: the local one, one speaking, one muted', { concurrency: 1 }, () => {
    before(async () => {
      await hasta(async () => (await texto('li.fila .nombre')) === 'Ana tú Carla Marta Maximiliano Villaseñor', {
        ms: 20000,
        que: 'los cuatro',
      });
      // The server tells a level only to those subscribed to the speaker, and only when it
      // changes: a tone that held still since before the host's subscription is news to nobody.
      // So Marta takes a breath (a moment muted, and her level rises again for everyone), once
      // more every few seconds until the host has her.
      let respiro = 0;
      await hasta(
        async () => {
          const [muda, habla] = [await texto('li.fila--muda .nombre'), await texto('li.fila--tx .nombre')];
          if (muda === 'Carla' && habla === 'Marta') return true;
          if (Date.now() - respiro > 6000) {
            respiro = Date.now();
            await llamar(marta, 'fijarSilencio', true);
            await hasta(async () => (await texto('li.fila--muda .nombre')) === 'Carla Marta', { que: 'Marta muda un momento' });
            await llamar(marta, 'fijarSilencio', false);
          }
          throw new Error(`muda: «${muda}», hablando: «${habla}»`);
        },
        { ms: 40000, que: 'Carla muda y Marta hablando' },
      );
      // The tone's level settles within a few of the server's updates; wait until Marta's meter
      // has held the same for two seconds.
      const encendidos = () => escritorio.evaluar(`document.querySelectorAll('li.fila--tx .medidor > .on').length`);
      let anterior = -1;
      let desde = Date.now();
      await hasta(
        async () => {
          const ahora = await encendidos();
          if (ahora !== anterior) [anterior, desde] = [ahora, Date.now()];
          return ahora > 0 && Date.now() - desde >= 2000;
        },
        { ms: 20000, que: 'un nivel quieto' },
      );
      apartarPuntero();
    });

    it('matches its references and keeps the colours in their places', { timeout: 60000 }, async () => {
      await fotografiarAnfitrion('llamada-cuatro', { mascara: ['.canal b'] });
      await revisarColores();
    });

    it('shows the key-cap at 431px and hides it at 430px', { timeout: 30000 }, async () => {
      for (const [ancho, esperado] of [
        [431, true],
        [430, false],
        [480, true],
        [380, false],
      ]) {
        await escritorio.redimensionar(ancho, 720);
        assert.equal(await escritorio.ejecutar(atajoVisible), esperado, `a ${ancho}px`);
      }
    });

    it('draws a 58px meter whose segments rise from 30 % to 100 %, lit or not', { timeout: 30000 }, async () => {
      await escritorio.redimensionar(480, 720);
      // Ana and Maximiliano are silent; Marta's tone lights 8 of 12.
      comprobarMedidores(await escritorio.ejecutar(medirMedidores), [0, 8, 0]);
    });

    it('cuts a long name with an ellipsis and keeps meter, light and slider in their columns', { timeout: 30000 }, async () => {
      for (const { width } of TAMANOS) {
        await escritorio.redimensionar(width, 560);
        comprobarFilas(await escritorio.ejecutar(medirFilas), width);
      }
      assert.deepEqual(await escritorio.ejecutar(tintaRecortada, 'li.fila .nombre'), []);
    });

    it('rings keyboard focus only; a button under the pointer, held, pressed, pressed and disabled', { timeout: 30000 }, async () => {
      await escritorio.redimensionar(480, 720);
      await escritorio.evaluar('document.activeElement?.blur(); true');
      await escritorio.teclas('key', 'Tab');
      assert.notEqual(await escritorio.evaluar('document.activeElement.tagName'), 'BODY');
      assert.deepEqual(await escritorio.ejecutar(medirAnillo), ANILLO);

      const boton = () => escritorio.ejecutar(medirBoton, SORDERA);
      const pulsado = () => escritorio.evaluar(`document.querySelector(${JSON.stringify(SORDERA)}).getAttribute('aria-pressed')`);
      await escritorio.apuntar(SORDERA);
      assert.equal((await boton()).bordeIzquierdo, BORDE_BAJO_EL_PUNTERO);
      await escritorio.teclas('mousedown', '1');
      assert.equal((await boton()).desplazamiento, HUNDIDO_UN_PIXEL);
      await escritorio.teclas('mouseup', '1');
      await hasta(async () => (await pulsado()) === 'true', { que: 'Ensordecido' });
      assert.equal(await escritorio.evaluar('document.activeElement.textContent.trim()'), 'Ensordecido');
      assert.equal((await escritorio.ejecutar(medirAnillo)).estilo, 'none');

      apartarPuntero();
      await hasta(async () => (await boton()).bordeIzquierdo !== BORDE_BAJO_EL_PUNTERO, { que: 'el puntero fuera' });
      assert.deepEqual(pintura(await boton()), PULSADO);
      await escritorio.evaluar(`document.querySelector(${JSON.stringify(SORDERA)}).disabled = true`);
      try {
        assert.deepEqual(pintura(await boton()), PULSADO_E_INACTIVO);
      } finally {
        await escritorio.evaluar(`document.querySelector(${JSON.stringify(SORDERA)}).disabled = false`);
      }
      await escritorio.clic(SORDERA);
      await hasta(async () => (await pulsado()) === 'false', { que: 'Ensordecer otra vez' });
      apartarPuntero();
    });

    it('with texts, a photo and a long word in the chat', { timeout: 60000 }, async () => {
      await escritorio.redimensionar(480, 720);
      await llenarChat({
        marta,
        carla,
        maximiliano,
        // Typed with real keys.
        escribirPropio: async (mensaje) => {
          await escritorio.clic('input[aria-label="Mensaje"]');
          await escritorio.teclas('type', mensaje);
          await escritorio.teclas('key', 'Return');
        },
        contar: () => escritorio.evaluar(`document.querySelectorAll('li.msg').length`),
        fotoCargada: () =>
          escritorio.evaluar(
            `(() => { const i = document.querySelector('li.msg img.foto'); return !!i && i.complete && i.naturalWidth > 0; })()`,
          ),
      });
      await escritorio.evaluar('document.activeElement?.blur(); true');
      apartarPuntero();
      for (const { width, height } of TAMANOS) {
        await escritorio.redimensionar(width, height);
        const { dentro, lineas, reglas } = await escritorio.ejecutar(medirChat);
        assert.ok(dentro && lineas > 1, `a ${width}px: ${JSON.stringify({ dentro, lineas })}`);
        assert.deepEqual(reglas, REGLAS_DEL_CHAT);
      }
      await fotografiarAnfitrion('llamada-chat', { mascara: ['.canal b', ...MASCARA_DE_NIVEL] });
      await revisarColores();
    });

    it('with two shares listed, then one open', { timeout: 60000 }, async () => {
      await escritorio.redimensionar(480, 720);
      await compartirDesde([marta, carla], () => escritorio.evaluar(`document.querySelectorAll('button.emision').length`));
      apartarPuntero();
      // The shares are listed in the order the host's client got to know their owners, which
      // varies from run to run: the texts are checked as a set, and masked in the screenshot.
      assert.deepEqual(
        (
          await escritorio.evaluar(
            `[...document.querySelectorAll('.emision-texto')].map((t) => t.textContent.replace(/\\s+/g, ' ').trim())`,
          )
        ).sort(),
        ['Pantalla de Carla sin audio', 'Pantalla de Marta sin audio'],
      );
      await fotografiarAnfitrion('llamada-emisiones', { mascara: ['.canal b', '.emision-texto', ...MASCARA_DE_NIVEL] });
      await revisarColores();
      const deMarta = await escritorio.evaluar(
        `[...document.querySelector('main').children].findIndex((e) => e.matches('button.emision') && e.textContent.includes('Marta')) + 1`,
      );
      await escritorio.clic(`main > :nth-child(${deMarta})`);
      await hasta(() => escritorio.evaluar(`(document.querySelector('.abierta video')?.videoWidth ?? 0) > 0`), {
        ms: 20000,
        que: 'el vídeo',
      });
      // The window is read until it holds still: the video, masked anyway, stops on a frame.
      await escritorio.evaluar(`document.querySelector('.abierta video').pause(); true`);
      apartarPuntero();
      await fotografiarAnfitrion('llamada-emision-abierta', { mascara: ['.canal b', ...MASCARA_DE_EMISION, ...MASCARA_DE_NIVEL] });
      await revisarColores();
    });
  });
});
