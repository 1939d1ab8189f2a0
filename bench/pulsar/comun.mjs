// What the push-to-talk benches share: 30 presses measured at the other person, and the media
// path's own delay to compare them with.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { escribirWav, seno } from '../../tests/comun/wav.mjs';
import { SILENCIO_DIGITAL_RMS } from '../../tests/comun/ayudas.mjs';
import { empezarAMedir, esperarEstado, esperarPantalla, evaluar, filaDe } from '../../ui/e2e/comun.mjs';
import { fila, mediana, percentil } from '../procesos.mjs';

export const COLA_MS = 250;
const PULSACIONES = 30;

// The microphone of the presses: a 440 Hz sine at a speaking level that never drops (its peak
// between -18 and -6 dBFS) and wanders without repeating inside the 5 s loop, so that the media
// path's delay can be read from it too. A recorded voice is a poor clock here: a press that
// falls in one of its pauses is heard only when the speech comes back.
export function tonoParaMedir() {
  const ruta = join(tmpdir(), 'moltrex-bench-tono-variable.wav');
  const PASOS = 20;
  let semilla = 7;
  const niveles = Array.from({ length: PASOS }, () => {
    semilla = (semilla * 1103515245 + 12345) % 2147483648;
    return 10 ** ((-18 + (12 * semilla) / 2147483648) / 20);
  });
  // Straight lines between one level per 250 ms, the last one back to the first.
  const pico = (t) => {
    const x = (t / 5) * PASOS;
    const i = Math.floor(x) % PASOS;
    return niveles[i] + (niveles[(i + 1) % PASOS] - niveles[i]) * (x - Math.floor(x));
  };
  escribirWav(ruta, seno(5, 440, pico));
  return ruta;
}

// Beto presses "Entrar" on the listed channel of `anfitrion`; once he hears an open microphone
// there, he samples what he receives finely (256 at a time, every 5 ms) and lets it settle.
export async function entrarAEscuchar(b, anfitrion) {
  const f = filaDe(b, anfitrion);
  await f.waitFor({ timeout: 10000 });
  await f.getByRole('button', { name: 'Entrar' }).click();
  await esperarPantalla(b, 'llamada');
  await esperarEstado(b, (e) => e.conectada && e.participantes.some((p) => !p.esLocal && p.microfonoActivo));
  await empezarAMedir(b, { cada: 5, tamano: 256 });
  await esperar(2000);
}

// Presses the key 30 times (held 600 ms, 600 ms plus the tail apart) through `pulsar` and
// `soltar`, with the listener `b` already sampling (empezarAMedir, every 5 ms); prints press →
// first sound and release → silence as budget rows, `que` naming where the key was pressed.
// Gives the moments of the presses on the wall clock (ms).
export async function medirPulsaciones(b, { pulsar, soltar, que }) {
  const alSonar = [];
  const alCallar = [];
  const momentos = [];
  for (let i = 0; i < PULSACIONES; i++) {
    const [pulsada, origen] = await evaluar(b, () => [performance.now(), performance.timeOrigin]);
    momentos.push(origen + pulsada);
    await pulsar();
    await esperar(600);
    const soltada = await evaluar(b, () => performance.now());
    await soltar();
    await esperar(600 + COLA_MS);
    const [sonido, silencio] = await evaluar(b, ([p, s, u]) => {
      const n = window.__niveles;
      const primero = n.find((x) => x.t >= p && x.rms > u);
      // The first of 10 silent samples in a row after the release.
      let callado;
      for (let i = 0; i < n.length; i++) {
        if (n[i].t < s) continue;
        if (n.slice(i, i + 10).length === 10 && n.slice(i, i + 10).every((x) => x.rms <= u)) {
          callado = n[i];
          break;
        }
      }
      return [primero ? primero.t - p : null, callado ? callado.t - s : null];
    }, [pulsada, soltada, SILENCIO_DIGITAL_RMS]);
    if (sonido !== null) alSonar.push(sonido);
    if (silencio !== null) alCallar.push(silencio);
  }
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`${que}: pulsación → sonido: ${alSonar.length} de ${PULSACIONES} medidas; suelta → silencio: ${alCallar.length}`);
  fila(`pulsar → sonido en la otra persona (${que}, p50)`, ms(mediana(alSonar)), '—', '—');
  fila(`pulsar → sonido en la otra persona (${que}, p95)`, ms(percentil(alSonar, 95)), '100 ms (objetivo)', '—');
  fila(`soltar → silencio (${que}, p50)`, ms(mediana(alCallar)), `${COLA_MS} ms (cola)`, '—');
  fila(`soltar → silencio (${que}, p95)`, ms(percentil(alCallar, 95)), `${COLA_MS} ms (cola)`, '—');
  return momentos;
}

// The lag (ms, 5 ms steps up to 1 s) at which the levels heard best follow the levels sent:
// both put on one 5 ms grid in meter form (dB over a -60 dB floor), then correlated.
export function retrasoDelCamino(enviado, oido) {
  const PASO = 5;
  const aMedidor = (rms) => (rms > 0 ? Math.max(0, 60 + 20 * Math.log10(rms)) / 60 : 0);
  const rejilla = (muestras, desde, cuantas, conversion) => {
    const valores = new Float64Array(cuantas);
    let j = 0;
    for (let i = 0; i < cuantas; i++) {
      const t = desde + i * PASO;
      while (j + 1 < muestras.length && muestras[j + 1].t <= t) j++;
      valores[i] = conversion(muestras[j].n);
    }
    return valores;
  };
  const desde = Math.max(enviado[0].t, oido[0].t);
  const hasta = Math.min(enviado.at(-1).t, oido.at(-1).t) - 1000;
  const cuantas = Math.floor((hasta - desde) / PASO);
  if (cuantas < 400) return null;
  const x = rejilla(enviado, desde, cuantas, (n) => n);
  let mejor = null;
  for (let retraso = 0; retraso <= 1000; retraso += PASO) {
    const y = rejilla(oido, desde + retraso, cuantas, aMedidor);
    const media = (v) => v.reduce((s, a) => s + a, 0) / v.length;
    const [mx, my] = [media(x), media(y)];
    let [sxy, sxx, syy] = [0, 0, 0];
    for (let i = 0; i < cuantas; i++) {
      sxy += (x[i] - mx) * (y[i] - my);
      sxx += (x[i] - mx) ** 2;
      syy += (y[i] - my) ** 2;
    }
    const r = sxy / Math.sqrt(sxx * syy || 1);
    if (mejor === null || r > mejor.r) mejor = { r, retraso };
  }
  return mejor.retraso;
}
