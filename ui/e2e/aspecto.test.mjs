// The look of the screens in Chromium: screenshots at the window's two sizes compared with the
// reviewed references, the computed styles of the edge cases, and which elements may carry the
// accent, the live-signal and the alarm colours. The stack's LiveKit and token service run for
// real; the observer's page sees only the channels this test opens (the answer of the real
// service, filtered), so that other runs' rooms never show up in its screenshots.
//
// References live in e2e/referencias; a missing one is written (and the test fails) only when
// MOLTREX_NUEVAS_REFERENCIAS=1. Screenshots of every run, and a difference image when one does
// not match, go to artefactos/aspecto.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { tmpdir } from 'node:os';
import {
  abrirCanal,
  abrirPagina,
  asegurarPila,
  cerrarPagina,
  cerrarServidorDePaginas,
  dirUi,
  esperarEstado,
  esperarPantalla,
  evaluar,
  hasta,
  lanzarChromium,
  llamar,
  ORIGEN,
  paginaConstruida,
  raiz,
  servicioPrincipal,
} from './comun.mjs';

const DIR_REFERENCIAS = join(dirUi, 'e2e', 'referencias');
const DIR_ARTEFACTOS = join(raiz, 'artefactos', 'aspecto');
const CREAR_REFERENCIAS = process.env.MOLTREX_NUEVAS_REFERENCIAS === '1';

// The window's default size and the smallest one the screens are laid out for.
const TAMANOS = [
  { width: 480, height: 720 },
  { width: 380, height: 560 },
];

// A pixel differs when one channel moves by more than this; a screenshot matches while at most
// this share of its pixels differ (text anti-aliasing may shift by a shade).
const TOLERANCIA_DE_CANAL = 24;
const TOLERANCIA_DE_PIXELES = 0.0002;

const COLOR = {
  ambar: [229, 169, 60],
  tx: [100, 209, 138],
  alarma: [240, 138, 124],
  panelAlto: [33, 36, 41],
  grabado: [141, 146, 153],
  texto: [230, 232, 234],
  hundido: [13, 14, 16],
};
const rgb = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;

let navegador;
let dirPagina;
let comparador;
const abiertas = [];

before(async () => {
  asegurarPila();
  dirPagina = paginaConstruida('127.0.0.1');
  navegador = await lanzarChromium();
  comparador = await navegador.newPage();
  mkdirSync(DIR_ARTEFACTOS, { recursive: true });
});

after(async () => {
  for (const u of abiertas) await cerrarPagina(u);
  await navegador?.close();
  await cerrarServidorDePaginas();
});

async function usuario(nombre) {
  const u = await abrirPagina(navegador, dirPagina, nombre);
  abiertas.push(u);
  return u;
}

async function unirse(u, sala) {
  const r = await fetch(`${servicioPrincipal}/token?${new URLSearchParams({ nombre: u.nombre, sala })}`);
  assert.equal(r.status, 200);
  const { url, token } = await r.json();
  const captura = { deviceId: 'default', echoCancellation: true, noiseSuppression: true, autoGainControl: false, voiceIsolation: false };
  await llamar(u, 'conectar', { url, token, captura, altavozId: 'default' });
}

// ------------------------------------------------------------------ screenshots

// Decodes both PNGs in Chromium and counts the pixels that differ beyond the tolerance; gives
// also a difference image (differing pixels in white over a dimmed copy of the reference).
function compararPng(actual, referencia) {
  return comparador.evaluate(
    async ([a, b, tolerancia]) => {
      async function decodificar(b64) {
        const imagen = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
        const lienzo = new OffscreenCanvas(imagen.width, imagen.height);
        const ctx = lienzo.getContext('2d');
        ctx.drawImage(imagen, 0, 0);
        return ctx.getImageData(0, 0, imagen.width, imagen.height);
      }
      const [x, y] = await Promise.all([decodificar(a), decodificar(b)]);
      if (x.width !== y.width || x.height !== y.height) {
        return { tamano: `${x.width}×${x.height} frente a ${y.width}×${y.height}` };
      }
      const diferencia = new ImageData(x.width, x.height);
      let distintos = 0;
      for (let i = 0; i < x.data.length; i += 4) {
        let maximo = 0;
        for (let c = 0; c < 3; c++) maximo = Math.max(maximo, Math.abs(x.data[i + c] - y.data[i + c]));
        const distinto = maximo > tolerancia;
        if (distinto) distintos++;
        for (let c = 0; c < 3; c++) diferencia.data[i + c] = distinto ? 255 : y.data[i + c] >> 2;
        diferencia.data[i + 3] = 255;
      }
      const lienzo = new OffscreenCanvas(x.width, x.height);
      lienzo.getContext('2d').putImageData(diferencia, 0, 0);
      const bytes = new Uint8Array(await (await lienzo.convertToBlob({ type: 'image/png' })).arrayBuffer());
      let binario = '';
      for (const byte of bytes) binario += String.fromCharCode(byte);
      return { parte: distintos / (x.width * y.height), imagen: btoa(binario) };
    },
    [actual.toString('base64'), referencia.toString('base64'), TOLERANCIA_DE_CANAL],
  );
}

// Screenshots the page at both sizes as `nombre` and compares each with its reference.
async function fotografiar(u, nombre, { mascara = [] } = {}) {
  const fallos = [];
  for (const tamano of TAMANOS) {
    await u.pagina.setViewportSize(tamano);
    // Two frames, so that the layout of the new size is painted.
    await u.pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const archivo = `${nombre}-${tamano.width}x${tamano.height}.png`;
    const foto = await u.pagina.screenshot({ animations: 'disabled', caret: 'hide', mask: mascara.map((s) => u.pagina.locator(s)), maskColor: '#2a2e33' });
    writeFileSync(join(DIR_ARTEFACTOS, archivo), foto);
    const referencia = join(DIR_REFERENCIAS, archivo);
    if (!existsSync(referencia)) {
      if (CREAR_REFERENCIAS) {
        mkdirSync(DIR_REFERENCIAS, { recursive: true });
        writeFileSync(referencia, foto);
      }
      fallos.push(`${archivo}: no hay referencia${CREAR_REFERENCIAS ? ' (escrita ahora: revísala)' : ''}`);
      continue;
    }
    const { tamano: otroTamano, parte, imagen } = await compararPng(foto, readFileSync(referencia));
    if (otroTamano) {
      fallos.push(`${archivo}: tamaño ${otroTamano}`);
    } else if (parte > TOLERANCIA_DE_PIXELES) {
      writeFileSync(join(DIR_ARTEFACTOS, archivo.replace('.png', '.diferencia.png')), Buffer.from(imagen, 'base64'));
      fallos.push(`${archivo}: ${(parte * 100).toFixed(2)} % de los píxeles difieren`);
    }
  }
  assert.deepEqual(fallos, [], fallos.join('\n'));
}

// ---------------------------------------------------------------------- colours

// Every colour any element or pseudo-element of the page paints with (text, background and
// its gradients, visible borders and outlines), and where each one is allowed: amber is the
// only accent; green only on lit segments and open lights; the alarm colour only on notices
// and on the leave button. Greys (channels within 30 of each other) are always allowed.
function coloresFueraDeSitio(u) {
  return evaluar(
    u,
    ({ ambar, tx, alarma }) => {
      const igual = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
      const AMBARES = [ambar, [185, 131, 42], [141, 98, 29]];
      const colores = (texto) =>
        [...texto.matchAll(/rgba?\(([^)]+)\)/g)]
          .map((m) => m[1].split(/[ ,/]+/).filter(Boolean).map(Number))
          .filter((c) => c.length < 4 || c[3] > 0);
      const describir = (el, pseudo) => {
        let s = el.tagName.toLowerCase();
        if (el.className && typeof el.className === 'string') s += '.' + el.className.trim().split(/\s+/).join('.');
        const texto = el.textContent.trim().slice(0, 24);
        return `${s}${pseudo ?? ''}${texto ? ` «${texto}»` : ''}`;
      };
      const problemas = [];
      for (const el of document.querySelectorAll('body, body *')) {
        for (const pseudo of [null, '::before', '::after']) {
          const cs = getComputedStyle(el, pseudo);
          if (pseudo && cs.content === 'none') continue;
          if (cs.display === 'none') continue;
          const pintados = [
            ['color', cs.color],
            ['background-color', cs.backgroundColor],
            ['background-image', cs.backgroundImage],
          ];
          for (const lado of ['Top', 'Right', 'Bottom', 'Left']) {
            if (cs[`border${lado}Style`] !== 'none' && parseFloat(cs[`border${lado}Width`]) > 0) {
              pintados.push([`border-${lado.toLowerCase()}-color`, cs[`border${lado}Color`]]);
            }
          }
          if (cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0) pintados.push(['outline-color', cs.outlineColor]);
          for (const [propiedad, valor] of pintados) {
            for (const c of colores(valor)) {
              if (Math.max(c[0], c[1], c[2]) - Math.min(c[0], c[1], c[2]) <= 30) continue;
              if (AMBARES.some((a) => igual(a, c))) continue;
              let permitido = false;
              if (igual(c, tx)) {
                permitido =
                  (el.matches('.medidor > .on') && pseudo === null && propiedad === 'background-color') ||
                  (el.matches('.luz--on') && (pseudo === '::before' || propiedad === 'color'));
              } else if (igual(c, alarma)) {
                permitido = el.matches('.aviso, button.alarma') && pseudo === null && propiedad === 'color';
              }
              if (!permitido) problemas.push(`${describir(el, pseudo)}: ${propiedad} ${valor}`);
            }
          }
        }
      }
      return problemas;
    },
    COLOR,
  );
}

async function revisarColores(u) {
  assert.deepEqual(await coloresFueraDeSitio(u), []);
}

// ------------------------------------------------------------------------ tests

describe('the look of the sessions and call screens', { concurrency: 1 }, () => {
  // The observer, whose screens are photographed.
  let ana;
  // This test's rooms, in the order the observer's list shows them.
  const salas = [];
  let retenerLista = false;
  let soltarLista = () => {};
  let retenerToken = false;
  let soltarToken = () => {};

  before(async () => {
    ana = await usuario('Ana');
    // The real service's answers: the list only with this test's rooms, in their order; both
    // requests can be held back to show the loading and joining states.
    await ana.contexto.route((url) => url.origin === servicioPrincipal && url.pathname === '/sesiones', async (ruta) => {
      if (retenerLista) await new Promise((r) => (soltarLista = r));
      const respuesta = await ruta.fetch();
      const todas = await respuesta.json();
      const propias = salas.map((sala) => todas.find((s) => s.sala === sala)).filter(Boolean);
      await ruta.fulfill({ response: respuesta, json: propias });
    });
    await ana.contexto.route((url) => url.origin === servicioPrincipal && url.pathname === '/token', async (ruta) => {
      if (retenerToken) await new Promise((r) => (soltarToken = r));
      await ruta.continue();
    });
  });

  it('sessions: loading, then empty', { timeout: 60000 }, async () => {
    retenerLista = true;
    await ana.pagina.reload();
    await esperarPantalla(ana, 'sesiones');
    await hasta(async () => (await ana.pagina.locator('.canales .vacio').textContent()) === 'Buscando canales…', { que: 'la carga' });
    await fotografiar(ana, 'sesiones-buscando');
    await revisarColores(ana);

    retenerLista = false;
    soltarLista();
    await hasta(async () => /No hay nadie conectado/.test(await ana.pagina.locator('.canales .vacio').textContent()), { que: 'la lista vacía' });
    await fotografiar(ana, 'sesiones-vacia');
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
    await fotografiar(ana, 'sesiones-tres');
    await revisarColores(ana);

    // The companions line of a long list stays on one line, cut with an ellipsis.
    await ana.pagina.setViewportSize({ width: 380, height: 560 });
    const linea = await ana.pagina.locator('li.sesion').first().locator('.quien i').evaluate((i) => ({
      alto: Math.round(i.getBoundingClientRect().height),
      corte: getComputedStyle(i).textOverflow,
      estilo: getComputedStyle(i).fontStyle,
    }));
    assert.deepEqual(linea, { alto: Math.round(11 * 1.4), corte: 'ellipsis', estilo: 'normal' });
  });

  it('sessions: joining, with the first row\'s primary button laid flat and opaque', { timeout: 60000 }, async () => {
    retenerToken = true;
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

    await fotografiar(ana, 'sesiones-entrando');
    await revisarColores(ana);
    retenerToken = false;
    soltarToken();
    await esperarPantalla(ana, 'llamada', 20000);
  });

  describe('a call of four: the local one, one speaking, one muted', { concurrency: 1 }, () => {
    before(async () => {
      await esperarEstado(ana, (e) => e.participantes.length === 4 && e.participantes.some((p) => p.nombre === 'Carla' && !p.microfonoActivo), {
        ms: 20000,
        que: 'los cuatro, Carla muda',
      });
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
      });
      await hasta(async () => (await ana.pagina.locator('li.fila--tx .nombre').allTextContents()).join() === 'Marta', { que: 'Marta hablando' });
      await ana.pagina.mouse.move(1, 1);
    });

    it('matches its references and keeps the colours in their places', { timeout: 60000 }, async () => {
      assert.deepEqual(await ana.pagina.locator('li.fila .nombre').allTextContents(), ['Ana tú', 'Carla', 'Marta', 'Maximiliano Villaseñor']);
      await fotografiar(ana, 'llamada-cuatro');
      await revisarColores(ana);
    });

    it('shows the key-cap at 431px and hides it at 430px', async () => {
      const visible = () => ana.pagina.locator('kbd.atajo').evaluate((k) => getComputedStyle(k).display !== 'none' && k.getBoundingClientRect().width > 0);
      for (const [ancho, esperado] of [[431, true], [430, false], [480, true], [380, false]]) {
        await ana.pagina.setViewportSize({ width: ancho, height: 720 });
        assert.equal(await visible(), esperado, `a ${ancho}px`);
      }
    });

    it('draws a 58px meter whose segments rise from 30 % to 100 %, lit or not', async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      const medidores = await ana.pagina.locator('li.fila .medidor:not(.medidor--vacio)').evaluateAll((ms) =>
        ms.map((m) => ({
          ancho: m.getBoundingClientRect().width,
          alto: m.getBoundingClientRect().height,
          segmentos: [...m.children].map((i) => ({ alto: i.getBoundingClientRect().height, ancho: i.getBoundingClientRect().width, on: i.classList.contains('on') })),
        })),
      );
      // Ana, Marta and Maximiliano have their microphones open; Marta's lights 8 of 12.
      assert.equal(medidores.length, 3);
      assert.deepEqual(medidores.map((m) => m.segmentos.filter((s) => s.on).length), [4, 8, 1]);
      const PORCENTAJES = [30, 36, 42, 49, 56, 63, 70, 77, 84, 90, 95, 100];
      for (const m of medidores) {
        assert.equal(m.ancho, 58);
        assert.equal(m.alto, 12);
        m.segmentos.forEach((s, k) => {
          assert.equal(s.ancho, 3);
          assert.ok(Math.abs(s.alto - (12 * PORCENTAJES[k]) / 100) < 0.05, `segmento ${k + 1}: ${s.alto}px`);
        });
      }
      // Carla's placeholder: 15 × 12 at 45 % opacity.
      const vacio = await ana.pagina.locator('li.fila--muda .medidor--vacio').evaluate((m) => ({
        ancho: m.getBoundingClientRect().width,
        alto: m.getBoundingClientRect().height,
        opacidad: getComputedStyle(m).opacity,
      }));
      assert.deepEqual(vacio, { ancho: 15, alto: 12, opacidad: '0.45' });
    });

    it('cuts a long name with an ellipsis and keeps meter, light and slider in their columns', async () => {
      for (const { width } of TAMANOS) {
        await ana.pagina.setViewportSize({ width, height: 560 });
        const filas = await ana.pagina.locator('li.fila').evaluateAll((fs) =>
          fs.map((f) => {
            const caja = (s) => {
              const r = f.querySelector(s).getBoundingClientRect();
              return { x: r.left, derecha: r.right };
            };
            const nombre = f.querySelector('.nombre');
            return {
              texto: nombre.textContent,
              cortado: nombre.scrollWidth > nombre.clientWidth,
              corte: getComputedStyle(nombre).textOverflow,
              nombre: caja('.nombre'),
              medidor: caja('.medidor').x,
              luz: caja('.luz').x,
              volumen: caja('.volumen').x,
              fila: f.getBoundingClientRect().right,
            };
          }),
        );
        const largo = filas.find((f) => f.texto.startsWith('Maximiliano'));
        const corto = filas.find((f) => f.texto === 'Carla');
        if (width === 380) assert.ok(largo.cortado, 'el nombre largo se corta a 380px');
        assert.equal(largo.corte, 'ellipsis');
        for (const celda of ['medidor', 'luz', 'volumen']) assert.equal(largo[celda], corto[celda], `${celda} a ${width}px`);
        assert.ok(largo.nombre.derecha <= largo.medidor, `el nombre no pisa el medidor a ${width}px`);
        assert.ok(largo.volumen + 64 <= largo.fila, `el volumen cabe en la fila a ${width}px`);
      }
    });

    it('rings keyboard focus only; a button under the pointer, held, pressed, pressed and disabled', async () => {
      await ana.pagina.setViewportSize({ width: 480, height: 720 });
      const anillo = () =>
        ana.pagina.evaluate(() => {
          const cs = getComputedStyle(document.activeElement);
          return { estilo: cs.outlineStyle, ancho: cs.outlineWidth, color: cs.outlineColor, separacion: cs.outlineOffset };
        });
      // Keyboard: the first control reached with Tab is ringed in amber.
      await ana.pagina.evaluate(() => document.activeElement?.blur());
      await ana.pagina.keyboard.press('Tab');
      assert.notEqual(await ana.pagina.evaluate(() => document.activeElement.tagName), 'BODY');
      assert.deepEqual(await anillo(), { estilo: 'solid', ancho: '2px', color: rgb(COLOR.ambar), separacion: '2px' });

      // Mouse: under the pointer the border lightens, held down the button sinks 1px, and the
      // click focuses it without a ring.
      const sordera = ana.pagina.locator('.barra button').nth(1);
      const estilo = (propiedad) => sordera.evaluate((b, p) => getComputedStyle(b)[p], propiedad);
      await sordera.hover();
      assert.equal(await estilo('borderLeftColor'), 'rgb(74, 79, 87)');
      await ana.pagina.mouse.down();
      assert.equal(await estilo('transform'), 'matrix(1, 0, 0, 1, 0, 1)');
      await ana.pagina.mouse.up();
      await hasta(async () => (await sordera.getAttribute('aria-pressed')) === 'true', { que: 'Ensordecido' });
      assert.equal(await ana.pagina.evaluate(() => document.activeElement.textContent.trim()), 'Ensordecido');
      assert.equal((await anillo()).estilo, 'none');

      const aspecto = () =>
        sordera.evaluate((b) => {
          const cs = getComputedStyle(b);
          return { opacidad: cs.opacity, fondo: cs.backgroundColor, degradado: cs.backgroundImage, color: cs.color, bordeArriba: cs.borderTopWidth };
        });
      await ana.pagina.mouse.move(1, 1);
      // Pressed: pushed in, with the thicker dark top edge.
      assert.deepEqual(await aspecto(), { opacidad: '1', fondo: rgb(COLOR.hundido), degradado: 'none', color: rgb(COLOR.texto), bordeArriba: '2px' });
      // Pressed and disabled: flat and fully opaque, not faded.
      await sordera.evaluate((b) => (b.disabled = true));
      try {
        assert.deepEqual(await aspecto(), { opacidad: '1', fondo: rgb(COLOR.panelAlto), degradado: 'none', color: rgb(COLOR.grabado), bordeArriba: '1px' });
      } finally {
        await sordera.evaluate((b) => (b.disabled = false));
      }
      await sordera.click();
      await hasta(async () => (await sordera.getAttribute('aria-pressed')) === 'false', { que: 'Ensordecer otra vez' });
    });
  });
});

describe('the look of the settings screen', { concurrency: 1 }, () => {
  let u;
  before(async () => {
    // Nothing stored: the document opens on the settings screen with the default record. (A
    // first user starts the pages' server when no test above has.)
    await cerrarPagina(await abrirPagina(navegador, dirPagina, 'Previo'));
    const contexto = await navegador.newContext();
    const pagina = await contexto.newPage();
    u = { pagina, contexto, nombre: 'configuración', cdp: await contexto.newCDPSession(pagina) };
    abiertas.push(u);
    await pagina.goto(`${ORIGEN}/${relative(tmpdir(), dirPagina)}/`);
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
        const campo = document.querySelector('input[type="text"]');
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
    assert.equal(await u.pagina.locator('.pendientes li').count(), 2);
    await fotografiar(u, 'configuracion-inicial', { mascara });
    await revisarColores(u);
  });

  it('filled in', { timeout: 30000 }, async () => {
    await u.pagina.locator('input[type="text"]').fill('Ana');
    await u.pagina.getByRole('button', { name: 'atajo para silenciarte' }).click();
    await u.pagina.keyboard.down('Control');
    await u.pagina.keyboard.press('KeyM');
    await u.pagina.keyboard.up('Control');
    await hasta(async () => (await u.pagina.locator('.pendientes').count()) === 0, { que: 'sin problemas' });
    await u.pagina.locator('body').click({ position: { x: 1, y: 1 } });
    await u.pagina.mouse.move(1, 1);
    await fotografiar(u, 'configuracion-completa', { mascara });
    await revisarColores(u);
  });
});
