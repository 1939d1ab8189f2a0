// The look of the screens in Chromium: screenshots at the window's two sizes compared with the
// reviewed references, the computed styles of the edge cases, and which elements may carry the
// accent, the live-signal and the alarm colours. The stack's LiveKit and token service run for
// real; the observer's page sees only the channels this test opens (the answer of the real
// service, filtered), so that other runs' rooms never show up in its screenshots.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { relative } from 'node:path';
import { tmpdir } from 'node:os';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { ORIGEN } from '../../tests/comun/paginaDePrueba.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  conectarCon,
  esperarEstado,
  esperarPantalla,
  evaluar,
  llamar,
  respuestaReal,
  suiteDeNavegador,
  token,
} from './comun.mjs';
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
  rgb,
  SORDERA,
  TAMANOS,
  tintaRecortada,
} from './aspecto-comun.mjs';

let comparador;
const suite = suiteDeNavegador({
  preparar: async ({ navegador }) => {
    comparador = await navegador.newPage();
  },
});
const { usuario } = suite;

async function unirse(u, sala) {
  await conectarCon(u, await token(u.nombre, sala));
}

// ------------------------------------------------------------------ screenshots

// Screenshots the page at both sizes as `nombre` and compares each with its reference; the
// elements `mascara` selects are covered.
function fotografiarPagina(u, nombre, { mascara = [] } = {}) {
  return fotografiar(comparador, nombre, {
    tomar: async (tamano) => {
      await u.pagina.setViewportSize(tamano);
      // Two frames, so that the layout of the new size is painted.
      await u.pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return u.pagina.screenshot({ animations: 'disabled', caret: 'hide' });
    },
    enmascarar: () => evaluar(u, regionesDe, { selectores: mascara }),
  });
}

async function revisarColores(u) {
  assert.deepEqual(await evaluar(u, coloresFueraDeSitio, COLOR), []);
}

// ------------------------------------------------------------------------ tests

describe('the look of the sessions and call screens', { concurrency: 1 }, () => {
  // The observer, whose screens are photographed.
  let ana;
  // This test's rooms, in the order the observer's list shows them.
  const salas = [];
  const lista = compuerta();
  const entrada = compuerta();

  before(async () => {
    ana = await usuario('Ana');
    // The real service's answers: the list only with this test's rooms, in their order; both
    // requests can be held back to show the loading and joining states.
    const servicio = invitacionDeLaPila().servicio;
    await ana.contexto.route(
      (url) => url.origin === servicio && url.pathname === '/sesiones',
      async (ruta) => {
        await lista.pasar();
        const respuesta = await respuestaReal(ruta);
        if (respuesta.status !== 200) {
          await ruta.fulfill(respuesta);
          return;
        }
        const todas = JSON.parse(respuesta.body);
        const propias = salas.map((sala) => todas.find((s) => s.sala === sala)).filter(Boolean);
        await ruta.fulfill({ ...respuesta, body: JSON.stringify(propias) });
      },
    );
    await ana.contexto.route(
      (url) => url.origin === servicio && url.pathname === '/token',
      async (ruta) => {
        await entrada.pasar();
        await ruta.continue();
      },
    );
  });

  it('sessions: loading, then empty', { timeout: 60000 }, async () => {
    // The gate opens whatever happens, so that a failure here does not hold back the next tests.
    lista.cerrar();
    try {
      await ana.pagina.reload();
      await esperarPantalla(ana, 'sesiones');
      await hasta(async () => (await ana.pagina.locator('.canales .vacio').textContent()) === 'Buscando canales…', { que: 'la carga' });
      await fotografiarPagina(ana, 'sesiones-buscando');
      await revisarColores(ana);
    } finally {
      lista.abrir();
    }
    await hasta(async () => /No hay nadie conectado/.test(await ana.pagina.locator('.canales .vacio').textContent()), {
      que: 'la lista vacía',
    });
    await fotografiarPagina(ana, 'sesiones-vacia');
    await revisarColores(ana);
  });

  let marta;
  let carla;
  let maximiliano;

  it('sessions: three channels', { timeout: 90000 }, async () => {
    marta = await usuario('Marta');
    salas.push(await abrirCanal(marta));
    carla = await usuario('Carla');
    maximiliano = await usuario('Maximiliano Villaseñor');
    await unirse(carla, salas[0]);
    await unirse(maximiliano, salas[0]);
    await llamar(carla, 'fijarSilencio', true);
    for (const nombre of ['Sofía', 'Tomás']) salas.push(await abrirCanal(await usuario(nombre)));

    const cuentas = ana.pagina.locator('li.sesion .cuenta');
    await hasta(async () => (await cuentas.allTextContents()).join(' ') === '3 1 1', { ms: 30000, que: 'los tres canales con 3, 1 y 1' });
    await fotografiarPagina(ana, 'sesiones-tres');
    await revisarColores(ana);

    // The companions line of a long list stays on one line, cut with an ellipsis.
    await ana.pagina.setViewportSize({ width: 380, height: 560 });
    const linea = await ana.pagina
      .locator('li.sesion')
      .first()
      .locator('.quien i')
      .evaluate((i) => ({
        alto: Math.round(i.getBoundingClientRect().height),
        corte: getComputedStyle(i).textOverflow,
        estilo: getComputedStyle(i).fontStyle,
      }));
    assert.deepEqual(linea, { alto: Math.round(11 * 1.4), corte: 'ellipsis', estilo: 'normal' });
  });

  it("sessions: joining, with the first row's primary button laid flat and opaque", { timeout: 60000 }, async () => {
    entrada.cerrar();
    try {
      const fila = ana.pagina.locator('li.sesion').first();
      await fila.getByRole('button').click();
      await hasta(async () => (await fila.getByRole('button').textContent()) === 'Entrando…', { que: 'Entrando…' });
      // The mouse stays off the buttons for the screenshots.
      await ana.pagina.mouse.move(1, 1);

      const aspecto = (boton) =>
        boton.evaluate((b) => {
          const cs = getComputedStyle(b);
          return { opacidad: cs.opacity, fondo: cs.backgroundColor, degradado: cs.backgroundImage, color: cs.color };
        });
      // Disabled primary: flat and opaque; an ordinary disabled button: faded.
      assert.deepEqual(await aspecto(fila.getByRole('button')), {
        opacidad: '1',
        fondo: rgb(COLOR.panelAlto),
        degradado: 'none',
        color: rgb(COLOR.grabado),
      });
      assert.equal((await aspecto(ana.pagina.getByRole('button', { name: 'Abrir un canal' }))).opacidad, '0.45');

      await fotografiarPagina(ana, 'sesiones-entrando');
      await revisarColores(ana);
    } finally {
      entrada.abrir();
    }
    await esperarPantalla(ana, 'llamada', 20000);
  });

  describe('a call of four: the local one, one speaking, one muted', { concurrency: 1 }, () => {
    before(async () => {
      await esperarEstado(
        ana,
        (e) => e.participantes.length === 4 && e.participantes.some((p) => p.nombre === 'Carla' && !p.microfonoActivo),
        {
          ms: 20000,
          que: 'los cuatro, Carla muda',
        },
      );
      // Fixed levels, speakers and room name, so that the screenshots do not follow the fake
      // microphones: the call session reads them from the room on its next snapshot.
      await evaluar(ana, () => {
        const sala = window.moltrexPrueba.llamada.salaEnCurso();
        const fijar = (objeto, propiedad, valor) =>
          Object.defineProperty(objeto, propiedad, { configurable: true, get: () => valor, set: () => {} });
        fijar(sala, 'name', 'sala-x7k2q9');
        const niveles = { Ana: [0.3, false], Marta: [0.7, true], 'Maximiliano Villaseñor': [0.05, false], Carla: [0, false] };
        for (const p of [sala.localParticipant, ...sala.remoteParticipants.values()]) {
          const [nivel, habla] = niveles[p.name];
          fijar(p, 'audioLevel', nivel);
          fijar(p, 'isSpeaking', habla);
        }
        // The own row shows what leaves the microphone's path, read from its analyser: a steady
        // signal at -42 dBFS stands for Ana's 0.3.
        const eficaz = 10 ** (-42 / 20);
        AnalyserNode.prototype.getFloatTimeDomainData = function (muestras) {
          muestras.fill(eficaz);
        };
      });
      await hasta(async () => (await ana.pagina.locator('li.fila--tx .nombre').allTextContents()).join() === 'Marta', {
        que: 'Marta hablando',
      });
      await ana.pagina.mouse.move(1, 1);
    });

    it('matches its references and keeps the colours in their places', { timeout: 60000 }, async () => {
      assert.deepEqual(await ana.pagina.locator('li.fila .nombre').allTextContents(), [
        'Ana tú',
        'Carla',
        'Marta',
        'Maximiliano Villaseñor',
      ]);
      await fotografiarPagina(ana, 'llamada-cuatro');
      await revisarColores(ana);
    });

    it('shows the key-cap at 431px and hides it at 430px', async () => {
      for (const [ancho, esperado] of [
        [431, true],
        [430, false],
        [480, true],
        [380, false],
      ]) {
        await ana.pagina.setViewportSize({ width: ancho, height: 720 });
        assert.equal(await evaluar(ana, atajoVisible), esperado, `a ${ancho}px`);
      }
    });

    it('draws a 58px meter whose segments rise from 30 % to 100 %, lit or not', async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      // Ana's level is 0.3, Marta's 0.7, Maximiliano's 0.05.
      comprobarMedidores(await evaluar(ana, medirMedidores), [4, 8, 1]);
    });

    it('cuts a long name with an ellipsis and keeps meter, light and slider in their columns', async () => {
      for (const { width } of TAMANOS) {
        await ana.pagina.setViewportSize({ width, height: 560 });
        comprobarFilas(await evaluar(ana, medirFilas), width);
      }
      // The clip that makes the ellipsis leaves the accents of capitals and the tails whole.
      assert.deepEqual(await evaluar(ana, tintaRecortada, 'li.fila .nombre'), []);
    });

    it('rings keyboard focus only; a button under the pointer, held, pressed, pressed and disabled', async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      // Keyboard: the first control reached with Tab is ringed in amber.
      await ana.pagina.evaluate(() => document.activeElement?.blur());
      await ana.pagina.keyboard.press('Tab');
      assert.notEqual(await ana.pagina.evaluate(() => document.activeElement.tagName), 'BODY');
      assert.deepEqual(await evaluar(ana, medirAnillo), ANILLO);

      // Mouse: under the pointer the border lightens, held down the button sinks 1px, and the
      // click focuses it without a ring.
      const sordera = ana.pagina.locator(SORDERA);
      const boton = () => evaluar(ana, medirBoton, SORDERA);
      await sordera.hover();
      assert.equal((await boton()).bordeIzquierdo, BORDE_BAJO_EL_PUNTERO);
      await ana.pagina.mouse.down();
      assert.equal((await boton()).desplazamiento, HUNDIDO_UN_PIXEL);
      await ana.pagina.mouse.up();
      await hasta(async () => (await sordera.getAttribute('aria-pressed')) === 'true', { que: 'Ensordecido' });
      assert.equal(await ana.pagina.evaluate(() => document.activeElement.textContent.trim()), 'Ensordecido');
      assert.equal((await evaluar(ana, medirAnillo)).estilo, 'none');

      await ana.pagina.mouse.move(1, 1);
      assert.deepEqual(pintura(await boton()), PULSADO);
      await sordera.evaluate((b) => (b.disabled = true));
      try {
        assert.deepEqual(pintura(await boton()), PULSADO_E_INACTIVO);
      } finally {
        await sordera.evaluate((b) => (b.disabled = false));
      }
      await sordera.click();
      await hasta(async () => (await sordera.getAttribute('aria-pressed')) === 'false', { que: 'Ensordecer otra vez' });
    });

    it('with texts, a photo and a long word in the chat', { timeout: 60000 }, async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      const entrada = ana.pagina.getByRole('textbox', { name: 'Mensaje' });
      await llenarChat({
        marta,
        carla,
        maximiliano,
        escribirPropio: async (texto) => {
          await entrada.fill(texto);
          await entrada.press('Enter');
        },
        contar: () => ana.pagina.locator('li.msg').count(),
        fotoCargada: () => ana.pagina.locator('li.msg img.foto').evaluate((i) => i.complete && i.naturalWidth > 0),
      });
      await entrada.blur();
      await ana.pagina.mouse.move(1, 1);
      for (const { width, height } of TAMANOS) {
        await ana.pagina.setViewportSize({ width, height });
        const { dentro, lineas, reglas } = await evaluar(ana, medirChat);
        assert.ok(dentro && lineas > 1, `a ${width}px: ${JSON.stringify({ dentro, lineas })}`);
        assert.deepEqual(reglas, REGLAS_DEL_CHAT);
      }
      await fotografiarPagina(ana, 'llamada-chat', { mascara: MASCARA_DE_NIVEL });
      await revisarColores(ana);
    });

    it('with two shares listed, then one open', { timeout: 60000 }, async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      await compartirDesde([marta, carla], () => ana.pagina.locator('button.emision').count());
      await ana.pagina.mouse.move(1, 1);
      // Listed in the order this client got to know their owners, which may vary: the texts are
      // checked as a set, and masked in the screenshot.
      assert.deepEqual((await ana.pagina.locator('.emision-texto').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim()).sort(), [
        'Pantalla de Carla sin audio',
        'Pantalla de Marta sin audio',
      ]);
      await fotografiarPagina(ana, 'llamada-emisiones', { mascara: ['.emision-texto', ...MASCARA_DE_NIVEL] });
      await revisarColores(ana);
      await ana.pagina.locator('button.emision', { hasText: 'MARTA' }).click();
      await hasta(async () => (await ana.pagina.locator('.abierta video').evaluate((v) => v.videoWidth)) > 0, { que: 'el vídeo' });
      await ana.pagina.mouse.move(1, 1);
      await fotografiarPagina(ana, 'llamada-emision-abierta', { mascara: [...MASCARA_DE_EMISION, ...MASCARA_DE_NIVEL] });
      await revisarColores(ana);
    });
  });
});

const INVITACION_FIJA = 'moltrex1/grupo.example/slz1iogQxnAngUhNwsSgmDW7-B0LhSbR2V3vAKrk9XA/CX4WvyT3UAf8XhTkNPRYx-eyfFWknaa1OKkA8F4e2xw';

describe('the look of the settings screen', { concurrency: 1 }, () => {
  let u;
  before(async () => {
    // Nothing stored: the document opens on the settings screen with the default record. (A
    // first user starts the pages' server when no test above has.)
    await cerrarPagina(await abrirPagina(suite.navegador, suite.pagina, 'Previo'));
    const contexto = await suite.navegador.newContext();
    const pagina = await contexto.newPage();
    u = { pagina, contexto, nombre: 'configuración', cdp: await contexto.newCDPSession(pagina) };
    suite.abiertas.push(u);
    await pagina.goto(`${ORIGEN}/${relative(tmpdir(), suite.pagina)}/`);
    await esperarPantalla(u, 'configuracion');
    // The fake microphone's names arrive once the devices are listed.
    await hasta(async () => !(await pagina.locator('#microfono').isDisabled()), { que: 'los dispositivos' });
  });

  it('declares the tokens and the document-wide rules', async () => {
    const TOKENS = {
      '--chasis': '#101113',
      '--panel': '#1a1c1f',
      '--panel-alto': '#212429',
      '--borde': '#2c2f34',
      '--relieve': '#383c42',
      '--texto': '#e6e8ea',
      '--grabado': '#8d9299',
      '--ambar': '#e5a93c',
      '--tx': '#64d18a',
      '--alarma': '#f08a7c',
      '--radio': '2px',
      '--space-1': '4px',
      '--space-2': '8px',
      '--space-3': '12px',
      '--space-4': '16px',
      '--space-5': '20px',
      '--mono': 'ui-monospace, "Cascadia Mono", Consolas, monospace',
    };
    const leido = await evaluar(
      u,
      (nombres) => {
        const raiz = getComputedStyle(document.documentElement);
        const cuerpo = getComputedStyle(document.body);
        const campo = document.querySelector('input[autocomplete="nickname"]');
        return {
          tokens: Object.fromEntries(nombres.map((n) => [n, raiz.getPropertyValue(n).trim()])),
          esquema: raiz.colorScheme,
          cuerpo: [cuerpo.backgroundColor, cuerpo.color, cuerpo.fontSize, cuerpo.lineHeight, cuerpo.margin],
          seleccion: [getComputedStyle(campo, '::selection').backgroundColor, getComputedStyle(campo, '::selection').color],
          // Chromium computes no style for ::placeholder; the rule itself is read instead.
          marcador: [...document.styleSheets]
            .flatMap((hoja) => [...hoja.cssRules])
            .filter((regla) => regla.selectorText === '::placeholder')
            .map((regla) => regla.style.color),
          barras: [getComputedStyle(campo).scrollbarWidth, getComputedStyle(campo).scrollbarColor],
          campo: [getComputedStyle(campo).backgroundColor, getComputedStyle(campo).fontSize, getComputedStyle(campo).padding],
        };
      },
      Object.keys(TOKENS),
    );
    assert.deepEqual(leido, {
      tokens: TOKENS,
      esquema: 'dark',
      cuerpo: ['rgb(16, 17, 19)', rgb(COLOR.texto), '13px', `${13 * 1.4}px`, '0px'],
      seleccion: [rgb(COLOR.ambar), 'rgb(16, 17, 19)'],
      marcador: ['var(--grabado)'],
      barras: ['thin', 'rgb(56, 60, 66) rgb(26, 28, 31)'],
      campo: [rgb(COLOR.hundido), '12px', '7px 8px'],
    });
  });

  // The level meter follows the fake microphone's beeps, so it is masked in the screenshots.
  const mascara = ['.medidor'];

  it('with the defaults and its list of problems', { timeout: 30000 }, async () => {
    assert.equal(await u.pagina.locator('.pendientes li').count(), 3);
    await fotografiarPagina(u, 'configuracion-inicial', { mascara });
    await revisarColores(u);
  });

  it('filled in', { timeout: 30000 }, async () => {
    // A fixed invitation, so that the field reads the same in every screenshot.
    await u.pagina.locator('#invitacion').fill(INVITACION_FIJA);
    await u.pagina.getByRole('textbox', { name: 'tu nombre' }).fill('Ana');
    await u.pagina.getByRole('button', { name: 'atajo para silenciarte' }).click();
    await u.pagina.keyboard.down('Control');
    await u.pagina.keyboard.press('KeyM');
    await u.pagina.keyboard.up('Control');
    await hasta(async () => (await u.pagina.locator('.pendientes').count()) === 0, { que: 'sin problemas' });
    await u.pagina.locator('body').click({ position: { x: 1, y: 1 } });
    await u.pagina.mouse.move(1, 1);
    await fotografiarPagina(u, 'configuracion-completa', { mascara });
    await revisarColores(u);
  });
});
