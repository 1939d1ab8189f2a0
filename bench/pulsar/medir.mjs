// Push-to-talk's delays, between two Chromium pages in one call through the stack's front (the
// voice fixture as every microphone): Ana presses V 30 times (held 600 ms, 600 ms apart); Beto's
// analyser on her voice, sampled every 5 ms, gives press → first sound and release → silence
// (against the tail); then, with the microphone always open, the media path's own delay, for
// comparison. Prints figures only. Run inside a network namespace with the stack:
//
//   node bench/pulsar/medir.mjs
import { setTimeout as esperar } from 'node:timers/promises';
import {
  abrirCanal,
  abrirPagina,
  asegurarPila,
  cerrarPagina,
  cerrarServidorDePaginas,
  empezarAMedir,
  esperarEstado,
  esperarPantalla,
  evaluar,
  filaDe,
  llamar,
  conectarCon,
  token,
  lanzarChromiumConMicrofono,
  nombreUnico,
  paginaConstruida,
  SILENCIO_DIGITAL_RMS,
  sonido,
} from '../../ui/e2e/comun.mjs';
import { fila, mediana, percentil } from '../procesos.mjs';

const COLA_MS = 250;

// The lag (ms, 5 ms steps up to 1 s) at which the levels heard best follow the levels sent:
// both put on one 5 ms grid in meter form (dB over a -60 dB floor), then correlated.
function retrasoDelCamino(enviado, oido) {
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
const PULSACIONES = 30;
const UMBRAL_RMS = SILENCIO_DIGITAL_RMS;

asegurarPila();
const navegador = await lanzarChromiumConMicrofono(sonido('voz-con-ruido.wav'));
const pagina = paginaConstruida();
const a = await abrirPagina(navegador, pagina, nombreUnico('Ana'));
const b = await abrirPagina(navegador, pagina, nombreUnico('Beto'));
try {
  await evaluar(a, (cola) => {
    localStorage.setItem('moltrex.voz', JSON.stringify({ modo: 'pulsar', atajoHablar: 'KeyV', colaMs: cola, supresion: 'ninguna' }));
  }, COLA_MS);
  await abrirCanal(a);
  const f = filaDe(b, a.nombre);
  await f.waitFor({ timeout: 8000 });
  await f.getByRole('button', { name: 'Entrar' }).click();
  await esperarPantalla(b, 'llamada');
  await esperarEstado(b, (e) => e.conectada && e.participantes.some((p) => !p.esLocal && p.microfonoActivo));
  // Fine samples: 256 at a time, every 5 ms.
  await empezarAMedir(b, { cada: 5, tamano: 256 });
  await esperar(2000);

  const alSonar = [];
  const alCallar = [];
  for (let i = 0; i < PULSACIONES; i++) {
    const pulsada = await evaluar(b, () => performance.now());
    await a.pagina.keyboard.down('KeyV');
    await esperar(600);
    const soltada = await evaluar(b, () => performance.now());
    await a.pagina.keyboard.up('KeyV');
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
    }, [pulsada, soltada, UMBRAL_RMS]);
    if (sonido !== null) alSonar.push(sonido);
    if (silencio !== null) alCallar.push(silencio);
  }
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`pulsación → sonido: ${alSonar.length} de ${PULSACIONES} medidas; suelta → silencio: ${alCallar.length}`);
  fila('pulsar → sonido en la otra persona (p50)', ms(mediana(alSonar)), '—', '—');
  fila('pulsar → sonido en la otra persona (p95)', ms(percentil(alSonar, 95)), '120 ms (objetivo)', '—');
  fila('soltar → silencio (p50)', ms(mediana(alCallar)), `${COLA_MS} ms (cola)`, '—');
  fila('soltar → silencio (p95)', ms(percentil(alCallar, 95)), `${COLA_MS} ms (cola)`, '—');

  // The media path alone (capture, coding, the server, the jitter buffer), which an open
  // microphone has as well: Ana joins again with the microphone always open, her page samples
  // the level her path sends and Beto's the level he hears, both on the wall clock; the lag at
  // which the two best match is the path's delay.
  const sala = (await evaluar(b, () => window.moltrexPrueba.llamada.instantanea().sala));
  await llamar(a, 'salir');
  await evaluar(a, () => localStorage.setItem('moltrex.voz', JSON.stringify({ modo: 'siempre', supresion: 'ninguna' })));
  await conectarCon(a, await token(a.nombre, sala), { noiseSuppression: false });
  await esperarEstado(b, (e) => e.participantes.some((p) => p.nombre === a.nombre && p.microfonoActivo), { que: 'Ana otra vez' });
  await esperar(2000);
  await empezarAMedir(b, { cada: 5, tamano: 256 });
  await evaluar(a, () => {
    window.__enviado = [];
    setInterval(() => {
      const propia = window.moltrexPrueba.llamada.instantanea().participantes.find((p) => p.esLocal);
      window.__enviado.push({ t: performance.timeOrigin + performance.now(), n: propia?.nivel ?? 0 });
    }, 5);
  });
  await esperar(12000);
  const enviado = await evaluar(a, () => window.__enviado);
  const oido = await evaluar(b, () => window.__niveles.map(({ t, rms }) => ({ t: performance.timeOrigin + t, n: rms })));
  const retraso = retrasoDelCamino(enviado, oido);
  console.log(`camino de los medios con el micrófono abierto: ${retraso === null ? 'sin medida' : ms(retraso)}`);
  if (retraso !== null) fila('camino de los medios, micrófono abierto', ms(retraso), '—', '—');
} finally {
  await cerrarPagina(a);
  await cerrarPagina(b);
  await navegador.close();
  await cerrarServidorDePaginas();
}
