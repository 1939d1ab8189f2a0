// What the threshold benches share: the microphone of tones, the timing of the tones heard, and
// the rows. Ana (or the desktop host) joins three times, with the threshold, with the microphone
// always open, and with the threshold again. What a tone heard lacks of its 400 ms with the
// threshold is the onset the gate held back; the open microphone's tones show what the path does
// without the gate (between two browsers they are heard at their full length, but the desktop
// host's, sent with redundant audio, come out some 20 ms short after each pause).
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { escribirWav, TASA_DE_MUESTREO } from '../../tests/comun/wav.mjs';
import { empezarAMedir, evaluar } from '../../ui/e2e/comun.mjs';
import { fila, mediana, percentil } from '../procesos.mjs';

const TONO_MS = 400;
const PERIODO_MS = 1500;
// The tones' RMS is -15 dBFS (meter 0.75), the noise's -55 dBFS (0.08): the threshold between.
const UMBRAL = 0.5;
// The listener hears a tone while his samples' RMS is above this (-34 dBFS).
const OIDO_RMS = 0.02;
const MEDIDA_MS = 24000;

// The three joins' voice choices, in order.
export const VOCES = [
  { modo: 'siempre', umbral: UMBRAL, supresion: 'ninguna' },
  { modo: 'siempre', supresion: 'ninguna' },
  { modo: 'siempre', umbral: UMBRAL, supresion: 'ninguna' },
];

// The listener's microphone: silence, so that the speaker's echo canceller has nothing of her own
// tones to take out.
export function microfonoCallado() {
  const ruta = join(tmpdir(), 'moltrex-bench-silencio.wav');
  escribirWav(ruta, new Float32Array(TASA_DE_MUESTREO));
  return ruta;
}

// Quiet noise with a 440 Hz tone of 400 ms every 1.5 s, at full level from its first sample.
export function rafagas() {
  const ruta = join(tmpdir(), 'moltrex-bench-rafagas.wav');
  const muestras = new Float32Array((6 * PERIODO_MS * TASA_DE_MUESTREO) / 1000);
  let semilla = 11;
  const ruido = () => {
    semilla = (semilla * 1103515245 + 12345) % 2147483648;
    return semilla / 1073741824 - 1;
  };
  // Uniform noise of RMS -55 dBFS; a sine of peak -12 dBFS over it in each tone.
  const amplitudDelRuido = 10 ** (-55 / 20) * Math.sqrt(3);
  const pico = 10 ** (-12 / 20);
  for (let i = 0; i < muestras.length; i++) {
    const enTono = ((i * 1000) / TASA_DE_MUESTREO) % PERIODO_MS < TONO_MS;
    const t = i / TASA_DE_MUESTREO;
    muestras[i] = amplitudDelRuido * ruido() + (enTono ? pico * Math.sin(2 * Math.PI * 440 * t) : 0);
  }
  escribirWav(ruta, muestras);
  return ruta;
}

// The listener `b`, who hears the speaker already, samples her every 5 ms for a while; gives the
// lengths (ms) of the tones heard: runs above OIDO_RMS, a gap of up to 3 samples bridged, of a
// plausible length.
export async function tonosOidos(b) {
  await empezarAMedir(b, { cada: 5, tamano: 256 });
  await esperar(MEDIDA_MS);
  const niveles = await evaluar(b, () => window.__niveles);
  const largos = [];
  let desde = null;
  let ultimo = null;
  let bajos = 0;
  for (const { t, rms } of niveles) {
    if (rms > OIDO_RMS) {
      desde ??= t;
      ultimo = t;
      bajos = 0;
    } else if (desde !== null && ++bajos > 3) {
      largos.push(ultimo - desde);
      desde = null;
    }
  }
  return largos.filter((l) => l > TONO_MS / 2 && l < TONO_MS * 1.5);
}

// `medidos[i]`: the tones heard with VOCES[i].
export function informar(medidos, que) {
  const [primero, abierto, tercero] = medidos;
  const conUmbral = [...primero, ...tercero];
  const cortes = conUmbral.map((l) => TONO_MS - l);
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`${que}: tonos oídos ${abierto.length} con el micrófono abierto, ${conUmbral.length} con el umbral`);
  fila(`umbral: inicio cortado de cada tono (${que}, p50)`, ms(mediana(cortes)), '—', '—');
  fila(`umbral: inicio cortado de cada tono (${que}, p95)`, ms(percentil(cortes, 95)), '—', '—');
  fila(`micrófono abierto: lo que falta de cada tono (${que}, p50)`, ms(mediana(abierto.map((l) => TONO_MS - l))), '—', '—');
}
