// The energy of the microphone's signal as a call would send it, in the fixture's pauses and in
// its speech, for each noise suppression: "fuerte" (the model), "navegador" (the engine's own)
// and "ninguna". Headless Chromium takes the fixture (tests/sonidos/) as its microphone; the
// page records each mode in turn in one run, and each recording is aligned to the fixture (the
// fake microphone loops it from an unknown point) by its 10 ms level envelope.
//
//   node bench/supresion/energia.mjs
import { readFileSync, rmSync } from 'node:fs';
import { abrir, construirPagina, FIXTURA, GUIONES_DE_LA_SUPRESION, lanzarChromium, politicaDeLaPagina, servir, TRAMOS_DE_LA_FIXTURA } from './comun.mjs';

export const MODOS = ['fuerte', 'navegador', 'ninguna'];
const VENTANA = 480; // 10 ms at 48 kHz

// The samples of a 16-bit PCM WAV file, in [-1, 1].
export function leerWav(ruta) {
  const datos = readFileSync(ruta);
  let p = 12;
  while (p + 8 <= datos.length) {
    const id = datos.toString('ascii', p, p + 4);
    const largo = datos.readUInt32LE(p + 4);
    if (id === 'data') {
      const muestras = new Float32Array(largo / 2);
      for (let i = 0; i < muestras.length; i++) muestras[i] = datos.readInt16LE(p + 8 + 2 * i) / 32768;
      return muestras;
    }
    p += 8 + largo + (largo % 2);
  }
  throw new Error(`${ruta}: sin datos`);
}

// Mean power of each 10 ms window.
export function potencias(muestras) {
  const salida = new Float64Array(Math.floor(muestras.length / VENTANA));
  for (let w = 0; w < salida.length; w++) {
    let suma = 0;
    for (let i = w * VENTANA; i < (w + 1) * VENTANA; i++) suma += muestras[i] * muestras[i];
    salida[w] = suma / VENTANA;
  }
  return salida;
}

const dB = (potencia) => 10 * Math.log10(potencia + 1e-20);

// The shift (in windows) that best lines the recording's first loop up with the looping
// fixture: the recording's window w is the fixture's window (w + shift) mod n. Gives the shift and
// the correlation of the two level envelopes (dB) there.
export function alinear(grabadas, fixtura) {
  const n = fixtura.length;
  if (grabadas.length < n) throw new Error(`la grabación tiene ${grabadas.length} ventanas; hacen falta ${n}`);
  const centrar = (valores) => {
    const v = Array.from(valores, dB);
    const media = v.reduce((a, b) => a + b, 0) / v.length;
    const c = v.map((x) => x - media);
    const norma = Math.sqrt(c.reduce((a, b) => a + b * b, 0)) || 1;
    return c.map((x) => x / norma);
  };
  const r = centrar(grabadas.subarray(0, n));
  const f = centrar(fixtura);
  let mejor = { desplazamiento: 0, correlacion: -Infinity };
  for (let k = 0; k < n; k++) {
    let suma = 0;
    for (let w = 0; w < n; w++) suma += r[w] * f[(w + k) % n];
    if (suma > mejor.correlacion) mejor = { desplazamiento: k, correlacion: suma };
  }
  return mejor;
}

// Mean power (dB) of the recording's windows that fall wholly inside the fixture's `tramos`
// (sample spans), over every whole loop the recording holds, once aligned.
export function energiaEn(grabadas, desplazamiento, n, tramos) {
  let suma = 0;
  let cuantas = 0;
  for (let w = 0; w < Math.floor(grabadas.length / n) * n; w++) {
    const inicio = ((w + desplazamiento) % n) * VENTANA;
    if (tramos.some(([a, b]) => inicio >= a && inicio + VENTANA <= b)) {
      suma += grabadas[w];
      cuantas++;
    }
  }
  if (cuantas === 0) throw new Error('ninguna ventana cae dentro de los tramos');
  return dB(suma / cuantas);
}

// Analyses one recording (48 kHz float32 samples) against the fixture.
export function analizar(muestras, fixtura = potencias(leerWav(FIXTURA))) {
  const grabadas = potencias(muestras);
  const { desplazamiento, correlacion } = alinear(grabadas, fixtura);
  const n = fixtura.length;
  return {
    correlacion,
    pausas: energiaEn(grabadas, desplazamiento, n, TRAMOS_DE_LA_FIXTURA.pausas),
    habla: energiaEn(grabadas, desplazamiento, n, TRAMOS_DE_LA_FIXTURA.habla),
  };
}

// Loops of the fixture in each recording: a second loop of the same capture falls on the same
// frames as the first, so more recordings, not longer ones, steady the figure.
export const VUELTAS = 1;

// Recordings per mode. How much of the fixture's clicks the model lets through depends on where
// its 10 ms frames fall on them, which each capture sets anew and which stays for the whole
// recording (the loop is a whole number of frames): one recording's pauses range over some 7 dB
// from capture to capture. Their mean over a few captures is the figure.
export const GRABACIONES = 3;

// Records each mode in turn through `grabar(modo, ms, espera)` (the page's
// window.supresion.grabar, in whichever engine), GRABACIONES times, and analyses them. Gives
// { fuerte: { pausas, habla, correlacion }, navegador, ninguna }: the mean power of the pauses
// and of the speech over the recordings (dB), and the worst alignment.
export async function energiasCon(grabar) {
  const fixtura = potencias(leerWav(FIXTURA));
  const duracion = Math.ceil((fixtura.length * VENTANA * 1000) / 48000);
  const resultado = {};
  const media = (valores) => dB(valores.reduce((suma, v) => suma + 10 ** (v / 10), 0) / valores.length);
  for (const modo of MODOS) {
    const analisis = [];
    for (let i = 0; i < GRABACIONES; i++) {
      // After 3 s: both suppressions learn the noise first (the engine's takes over a second).
      const bytes = Buffer.from(await grabar(modo, VUELTAS * duracion + 300, 3000), 'base64');
      analisis.push(analizar(new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4), fixtura));
    }
    resultado[modo] = {
      pausas: media(analisis.map((a) => a.pausas)),
      habla: media(analisis.map((a) => a.habla)),
      correlacion: Math.min(...analisis.map((a) => a.correlacion)),
    };
  }
  return resultado;
}

// The three modes in one headless Chromium, the page under the policy the suppression needs;
// with the page's console and policy violations.
export async function medirEnergias() {
  const carpeta = await construirPagina();
  const servidor = await servir(carpeta, politicaDeLaPagina({ guiones: GUIONES_DE_LA_SUPRESION }));
  const navegador = await lanzarChromium();
  try {
    const pagina = await abrir(navegador, servidor.url);
    const resultado = await energiasCon((modo, ms, espera) => pagina.evaluate(([m, t, e]) => window.supresion.grabar(m, t, e), [modo, ms, espera]));
    return { ...resultado, consola: pagina.consola, violaciones: await pagina.evaluate(() => window.supresion.violaciones()) };
  } finally {
    await navegador.close();
    await servidor.cerrar();
    rmSync(carpeta, { recursive: true, force: true });
  }
}

export function mostrarEnergias(motor, r) {
  const f = (x) => `${x.toFixed(1)} dB`;
  for (const modo of MODOS) {
    console.log(`${motor}: ${modo.padEnd(10)} pausas ${f(r[modo].pausas)}  habla ${f(r[modo].habla)}  (alineación ${r[modo].correlacion.toFixed(2)})`);
  }
  console.log(`${motor}: fuerte − ninguna: pausas ${f(r.fuerte.pausas - r.ninguna.pausas)}, habla ${f(r.fuerte.habla - r.ninguna.habla)} (meta: ≤ −15 dB y dentro de ±3 dB)`);
  console.log(`${motor}: navegador − ninguna: pausas ${f(r.navegador.pausas - r.ninguna.pausas)}, habla ${f(r.navegador.habla - r.ninguna.habla)}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const r = await medirEnergias();
  mostrarEnergias('Chromium', r);
  if (r.violaciones.length) console.log(`violaciones de la política: ${r.violaciones.join(' | ')}`);
}
