// What the look suites share: the window's two sizes, the palette, the comparison of a
// screenshot with its reviewed reference, and the check of where each colour may appear.
//
// References live in e2e/referencias; a missing one is written (and the test fails) only when
// MOLTREX_NUEVAS_REFERENCIAS=1. Screenshots of every run, and a difference image when one does
// not match, go to artefactos/aspecto.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { hasta, raiz } from '../../tests/comun/ayudas.mjs';
import { dirUi } from '../../tests/comun/paginaDePrueba.mjs';
import { evaluar, imagenPng } from './comun.mjs';

export const DIR_REFERENCIAS = join(dirUi, 'e2e', 'referencias');
export const DIR_ARTEFACTOS = join(raiz, 'artefactos', 'aspecto');
const CREAR_REFERENCIAS = process.env.MOLTREX_NUEVAS_REFERENCIAS === '1';

// The window's default size and the smallest one the screens are laid out for.
export const TAMANOS = [
  { width: 480, height: 720 },
  { width: 380, height: 560 },
];

// A pixel differs when one channel moves by more than this; a screenshot matches while at most
// this share of its pixels differ (text anti-aliasing may shift by a shade).
const TOLERANCIA_DE_CANAL = 24;
const TOLERANCIA_DE_PIXELES = 0.0002;

// What covers a masked region: a grey that no screen paints.
const COLOR_DE_MASCARA = '#2a2e33';

export const COLOR = {
  ambar: [229, 169, 60],
  tx: [100, 209, 138],
  alarma: [240, 138, 124],
  panelAlto: [33, 36, 41],
  grabado: [141, 146, 153],
  texto: [230, 232, 234],
  hundido: [13, 14, 16],
};
export const rgb = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;

// Decodes the screenshot in the comparing page, covers the masked regions, and, when there is a
// reference, counts the pixels that differ beyond the tolerance and draws a difference image
// (differing pixels in white over a dimmed copy of the reference). PNGs travel as base64.
function medirEnPagina(comparador, foto, referencia, mascaras) {
  return comparador.evaluate(
    async ([a, b, regiones, colorDeMascara, tolerancia]) => {
      async function decodificar(b64) {
        // The stored values, whatever gamma or profile the file declares.
        const imagen = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob(), {
          colorSpaceConversion: 'none',
        });
        const lienzo = new OffscreenCanvas(imagen.width, imagen.height);
        const ctx = lienzo.getContext('2d');
        ctx.drawImage(imagen, 0, 0);
        return { lienzo, ctx };
      }
      async function codificar(lienzo) {
        const bytes = new Uint8Array(await (await lienzo.convertToBlob({ type: 'image/png' })).arrayBuffer());
        let binario = '';
        for (const byte of bytes) binario += String.fromCharCode(byte);
        return btoa(binario);
      }
      // Whole pixels, grown outwards: a fractional edge would blend the mask with what lies
      // under it, and that changes from run to run.
      function cubrir({ ctx }) {
        ctx.fillStyle = colorDeMascara;
        for (const { x, y, ancho, alto } of regiones) {
          const [izquierda, arriba] = [Math.floor(x), Math.floor(y)];
          ctx.fillRect(izquierda, arriba, Math.ceil(x + ancho) - izquierda, Math.ceil(y + alto) - arriba);
        }
      }
      const actual = await decodificar(a);
      cubrir(actual);
      const resultado = { foto: regiones.length ? await codificar(actual.lienzo) : a };
      if (b === null) return resultado;

      // The reference is covered the same way: it may have been kept before a region was masked.
      const esperada = await decodificar(b);
      cubrir(esperada);
      const [w, h] = [actual.lienzo.width, actual.lienzo.height];
      if (w !== esperada.lienzo.width || h !== esperada.lienzo.height) {
        return { ...resultado, tamano: `${w}×${h} frente a ${esperada.lienzo.width}×${esperada.lienzo.height}` };
      }
      const x = actual.ctx.getImageData(0, 0, w, h).data;
      const y = esperada.ctx.getImageData(0, 0, w, h).data;
      const diferencia = new ImageData(w, h);
      let distintos = 0;
      for (let i = 0; i < x.length; i += 4) {
        let maximo = 0;
        for (let c = 0; c < 3; c++) maximo = Math.max(maximo, Math.abs(x[i + c] - y[i + c]));
        const distinto = maximo > tolerancia;
        if (distinto) distintos++;
        for (let c = 0; c < 3; c++) diferencia.data[i + c] = distinto ? 255 : y[i + c] >> 2;
        diferencia.data[i + 3] = 255;
      }
      const lienzo = new OffscreenCanvas(w, h);
      lienzo.getContext('2d').putImageData(diferencia, 0, 0);
      return { ...resultado, parte: distintos / (w * h), diferencia: await codificar(lienzo) };
    },
    [foto.toString('base64'), referencia?.toString('base64') ?? null, mascaras, COLOR_DE_MASCARA, TOLERANCIA_DE_CANAL],
  );
}

/**
 * Keeps the screenshot `foto` (a PNG) as the artefact `archivo` (under `carpeta` of both the
 * references and the artefacts) with the regions `mascaras` ({x, y, ancho, alto} in pixels)
 * covered, and compares it with its reference. Gives the failure, or null when it matches.
 * `comparador` is any Chromium page.
 */
export async function compararConReferencia(comparador, { foto, archivo, carpeta = '', mascaras = [] }) {
  const referencia = join(DIR_REFERENCIAS, carpeta, archivo);
  const artefacto = join(DIR_ARTEFACTOS, carpeta, archivo);
  mkdirSync(dirname(artefacto), { recursive: true });
  const hay = existsSync(referencia);
  const medida = await medirEnPagina(comparador, foto, hay ? readFileSync(referencia) : null, mascaras);
  const tomada = Buffer.from(medida.foto, 'base64');
  writeFileSync(artefacto, tomada);
  if (!hay) {
    if (CREAR_REFERENCIAS) {
      mkdirSync(dirname(referencia), { recursive: true });
      writeFileSync(referencia, tomada);
    }
    return `${archivo}: no hay referencia${CREAR_REFERENCIAS ? ' (escrita ahora: revísala)' : ''}`;
  }
  if (medida.tamano) return `${archivo}: tamaño ${medida.tamano}`;
  if (medida.parte > TOLERANCIA_DE_PIXELES) {
    writeFileSync(artefacto.replace('.png', '.diferencia.png'), Buffer.from(medida.diferencia, 'base64'));
    return `${archivo}: ${(medida.parte * 100).toFixed(2)} % de los píxeles difieren`;
  }
  return null;
}

/**
 * Takes the screenshot `nombre` at both sizes (`tomar(tamano)` gives the PNG at that size) and
 * compares each with its reference; `enmascarar()` gives the regions to cover. Fails with every
 * mismatch at once.
 */
export async function fotografiar(comparador, nombre, { tomar, enmascarar = async () => [], carpeta = '' }) {
  const fallos = [];
  for (const tamano of TAMANOS) {
    const foto = await tomar(tamano);
    const archivo = `${nombre}-${tamano.width}x${tamano.height}.png`;
    const fallo = await compararConReferencia(comparador, { foto, archivo, carpeta, mascaras: await enmascarar() });
    if (fallo) fallos.push(fallo);
  }
  assert.deepEqual(fallos, [], fallos.join('\n'));
}

// ------------------------------------------------------------------ the chat of a call

// One word longer than any panel is wide: it has to wrap.
export const PALABRA_LARGA = 'Supercalifragilisticoespialidoso'.repeat(3);

/**
 * Fills the observer's chat for the call screenshots, one message at a time and in this order:
 * a text from `marta`, the observer's own (`escribirPropio(texto)`, as the observer types it), a
 * photo from `carla` (a 320×180 PNG) and `PALABRA_LARGA` from `maximiliano`. The others are
 * browser pages that send through their chat exchange; `contar()` gives how many messages the
 * observer lists, and `fotoCargada()` whether its photo has been drawn.
 */
export async function llenarChat({ marta, carla, maximiliano, escribirPropio, contar, fotoCargada }) {
  const foto = imagenPng(320, 180);
  const listados = async (n, que) => hasta(async () => (await contar()) >= n, { que });
  const mandar = (u, texto) => evaluar(u, (t) => window.moltrexPrueba.chat.mandarTexto(t), texto);
  await mandar(marta, '¿Me oís bien?');
  await listados(1, 'el texto de Marta');
  await escribirPropio('Alto y claro.');
  await listados(2, 'el texto propio');
  await evaluar(
    carla,
    (datos) => window.moltrexPrueba.chat.mandarFoto(new File([new Uint8Array(datos)], 'captura.png', { type: 'image/png' }), () => {}),
    [...foto],
  );
  await listados(3, 'la foto de Carla');
  await hasta(fotoCargada, { que: 'la foto dibujada' });
  await mandar(maximiliano, PALABRA_LARGA);
  await listados(4, 'la palabra larga');
}

// Runs in the page: every chat message keeps inside the list, the long word took more than one
// line, and the chat's rules as computed.
export function medirChat() {
  const lista = document.querySelector('ol.mensajes');
  const largo = [...lista.querySelectorAll('li.msg .texto')].at(-1);
  const estilo = (selector) => getComputedStyle(document.querySelector(selector));
  const [plato, autor, foto, redactor] = ['section.chat', 'li.msg b', 'li.msg img.foto', 'form.redactor'].map(estilo);
  return {
    dentro: lista.scrollWidth <= lista.clientWidth,
    lineas: Math.round(largo.getBoundingClientRect().height / parseFloat(getComputedStyle(largo).lineHeight)),
    reglas: {
      plato: plato.minHeight,
      lista: [getComputedStyle(lista).fontSize, getComputedStyle(lista).lineHeight, getComputedStyle(lista).overflowY],
      autor: [autor.color, autor.fontWeight],
      foto: [foto.maxHeight, foto.borderTopWidth, foto.cursor],
      redactor: [redactor.display, redactor.columnGap, redactor.borderTopWidth],
    },
  };
}

export const REGLAS_DEL_CHAT = {
  plato: '160px',
  lista: ['12px', '18px', 'auto'],
  autor: [rgb(COLOR.ambar), '600'],
  foto: ['190px', '1px', 'zoom-in'],
  redactor: ['flex', '8px', '1px'],
};

// ------------------------------------------------------------------ shares in a call

// `usuarios` (browser pages in the call) share their screens, one after the other, without
// sound; resolves once `listadas()` (the observer's count of listed shares) reaches them all.
export async function compartirDesde(usuarios, listadas) {
  for (const u of usuarios) await evaluar(u, () => window.moltrexPrueba.comparticion.compartirPantalla('sin-audio'));
  await hasta(async () => (await listadas()) === usuarios.length, { ms: 15000, que: 'las emisiones listadas' });
}

// A shared screen's frames keep moving: the video is masked in screenshots.
export const MASCARA_DE_EMISION = ['.abierta video'];

// The rows' meters, in the call's screenshots of something else (the chat, the shares): they
// show the media server's reading of a steady tone, which on a busy machine (two shares encoded
// and decoded on two cores) drops now and then by a segment or to nothing. The call-of-four shot
// and the meter's own checks keep them.
export const MASCARA_DE_NIVEL = ['li.fila .medidor'];

/**
 * Runs in the page: the boxes of the elements the selectors match, in pixels, grown by `margen`
 * on every side (for ink that leaves its box, like a descender under a short line).
 */
export function regionesDe({ selectores, margen = 0 }) {
  return selectores.flatMap((s) =>
    [...document.querySelectorAll(s)].map((e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x - margen, y: r.y - margen, ancho: r.width + 2 * margen, alto: r.height + 2 * margen };
    }),
  );
}

/**
 * Runs in the page: whether, in each element the selector matches, the ink of accented capitals
 * and of letters with tails, set in the element's own font, stays inside the box that clips the
 * element (its padding box). Gives the texts of the elements that would cut them.
 */
export function tintaRecortada(selector) {
  const lienzo = new OffscreenCanvas(1, 1).getContext('2d');
  const cortados = [];
  for (const el of document.querySelectorAll(selector)) {
    const cs = getComputedStyle(el);
    lienzo.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const mayusculas = lienzo.measureText('ÑÁÉÍÓÚ');
    const colas = lienzo.measureText('gjpqy');
    // The text's inline box starts the font's ascent above the baseline.
    const rango = document.createRange();
    rango.selectNodeContents(el);
    const linea = rango.getClientRects()[0];
    const base = linea.top + mayusculas.fontBoundingBoxAscent;
    const caja = el.getBoundingClientRect();
    const arriba = caja.top + parseFloat(cs.borderTopWidth);
    const abajo = caja.bottom - parseFloat(cs.borderBottomWidth);
    if (base - mayusculas.actualBoundingBoxAscent < arriba - 0.5 || base + colas.actualBoundingBoxDescent > abajo + 0.5) {
      cortados.push(el.textContent);
    }
  }
  return cortados;
}

// ------------------------------------------- the call of four: computed-style checks
// The call screen that both look suites photograph: the local Ana, Carla muted, Marta, and
// Maximiliano Villaseñor, whose name is too long for its column at 380px. The functions named
// `medir…` run in the page; `comprobar…` check what they measured.

/** Runs in the page: whether the shortcut's key-cap in the bar shows. */
export function atajoVisible() {
  const k = document.querySelector('kbd.atajo');
  return getComputedStyle(k).display !== 'none' && k.getBoundingClientRect().width > 0;
}

/** Runs in the page: the boxes of the rows' meters and of the placeholder meter. */
export function medirMedidores() {
  const caja = (e) => e.getBoundingClientRect();
  return {
    abiertos: [...document.querySelectorAll('li.fila .medidor:not(.medidor--vacio)')].map((m) => ({
      ancho: caja(m).width,
      alto: caja(m).height,
      segmentos: [...m.children].map((i) => ({ alto: caja(i).height, ancho: caja(i).width, on: i.classList.contains('on') })),
    })),
    vacios: [...document.querySelectorAll('li.fila--muda .medidor--vacio')].map((m) => ({
      ancho: caja(m).width,
      alto: caja(m).height,
      opacidad: getComputedStyle(m).opacity,
    })),
  };
}

const PORCENTAJES_DEL_MEDIDOR = [30, 36, 42, 49, 56, 63, 70, 77, 84, 90, 95, 100];

/**
 * Three open meters of 58 × 12 with 3px segments rising 30 % … 100 %, lit as `encendidos`
 * says (Ana, Marta, Maximiliano), and Carla's placeholder, 15 × 12 at 45 % opacity.
 */
export function comprobarMedidores({ abiertos, vacios }, encendidos) {
  assert.deepEqual(
    abiertos.map((m) => m.segmentos.filter((s) => s.on).length),
    encendidos,
  );
  for (const m of abiertos) {
    assert.equal(m.ancho, 58);
    assert.equal(m.alto, 12);
    m.segmentos.forEach((s, k) => {
      assert.equal(s.ancho, 3);
      assert.ok(Math.abs(s.alto - (12 * PORCENTAJES_DEL_MEDIDOR[k]) / 100) < 0.05, `segmento ${k + 1}: ${s.alto}px`);
    });
  }
  assert.deepEqual(vacios, [{ ancho: 15, alto: 12, opacidad: '0.45' }]);
}

/** Runs in the page: where each row's name, meter, light and volume sit. */
export function medirFilas() {
  return [...document.querySelectorAll('li.fila')].map((f) => {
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
  });
}

/** The long name ends in an ellipsis (cut at 380px) and pushes no cell out of its column. */
export function comprobarFilas(filas, ancho) {
  const largo = filas.find((f) => f.texto.startsWith('Maximiliano'));
  const corto = filas.find((f) => f.texto === 'Carla');
  if (ancho === 380) assert.ok(largo.cortado, 'el nombre largo se corta a 380px');
  assert.equal(largo.corte, 'ellipsis');
  for (const celda of ['medidor', 'luz', 'volumen']) assert.equal(largo[celda], corto[celda], `${celda} a ${ancho}px`);
  assert.ok(largo.nombre.derecha <= largo.medidor, `el nombre no pisa el medidor a ${ancho}px`);
  assert.ok(largo.volumen + 64 <= largo.fila, `el volumen cabe en la fila a ${ancho}px`);
}

/** Runs in the page: the outline of the focused element. */
export function medirAnillo() {
  const cs = getComputedStyle(document.activeElement);
  return { estilo: cs.outlineStyle, ancho: cs.outlineWidth, color: cs.outlineColor, separacion: cs.outlineOffset };
}

/** The ring of keyboard focus. */
export const ANILLO = { estilo: 'solid', ancho: '2px', color: rgb(COLOR.ambar), separacion: '2px' };

/** Runs in the page: the button's paint and its name. */
export function medirBoton(selector) {
  const b = document.querySelector(selector);
  const cs = getComputedStyle(b);
  return {
    opacidad: cs.opacity,
    fondo: cs.backgroundColor,
    degradado: cs.backgroundImage,
    color: cs.color,
    bordeArriba: cs.borderTopWidth,
    bordeIzquierdo: cs.borderLeftColor,
    desplazamiento: cs.transform,
  };
}

/** The deafen button in the bar. */
export const SORDERA = '.barra button:nth-of-type(2)';

/** A pressed button is pushed in, with a thicker dark top edge. */
export const PULSADO = { opacidad: '1', fondo: rgb(COLOR.hundido), degradado: 'none', color: rgb(COLOR.texto), bordeArriba: '2px' };

/** Pressed and disabled: flat and fully opaque, not faded. */
export const PULSADO_E_INACTIVO = {
  opacidad: '1',
  fondo: rgb(COLOR.panelAlto),
  degradado: 'none',
  color: rgb(COLOR.grabado),
  bordeArriba: '1px',
};

/** Under the pointer the border lightens; held down, the button sinks 1px. */
export const BORDE_BAJO_EL_PUNTERO = 'rgb(74, 79, 87)';
export const HUNDIDO_UN_PIXEL = 'matrix(1, 0, 0, 1, 0, 1)';

/** The paint fields the pressed states fix. */
export function pintura({ opacidad, fondo, degradado, color, bordeArriba }) {
  return { opacidad, fondo, degradado, color, bordeArriba };
}

/**
 * A gate for requests the test holds back: `pasar()` resolves at once while it is open, and
 * when it is closed, once it opens again.
 */
export function compuerta() {
  let soltar = () => {};
  let espera = Promise.resolve();
  return {
    cerrar() {
      espera = new Promise((r) => (soltar = r));
    },
    abrir() {
      soltar();
      espera = Promise.resolve();
    },
    pasar: () => espera,
  };
}

/**
 * Runs in the page with COLOR as its argument. Every colour any element or pseudo-element paints
 * with (text, background and its gradients, visible borders and outlines), and where each one is
 * allowed: amber is the only accent; green only on lit segments and open lights; the alarm colour
 * only on notices and on the leave button. Greys (channels within 30 of each other) are always
 * allowed. Gives the places where a colour is out of its place.
 */
export function coloresFueraDeSitio({ ambar, tx, alarma }) {
  const igual = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
  const AMBARES = [ambar, [185, 131, 42], [141, 98, 29]];
  const colores = (texto) =>
    [...texto.matchAll(/rgba?\(([^)]+)\)/g)]
      .map((m) =>
        m[1]
          .split(/[ ,/]+/)
          .filter(Boolean)
          .map(Number),
      )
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
}
