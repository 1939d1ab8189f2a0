// Push-to-talk's delays, between two Chromium pages in one call through the stack's front (the
// voice fixture as every microphone): Ana presses V 30 times (held 600 ms, 600 ms apart); Beto's
// analyser on her voice, sampled every 5 ms, gives press → first sound and release → silence
// (against the tail). Prints figures only. Run inside a network namespace with the stack:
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
  lanzarChromiumConMicrofono,
  nombreUnico,
  paginaConstruida,
  SILENCIO_DIGITAL_RMS,
  sonido,
} from '../../ui/e2e/comun.mjs';
import { fila, mediana, percentil } from '../procesos.mjs';

const COLA_MS = 250;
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
} finally {
  await cerrarPagina(a);
  await cerrarPagina(b);
  await navegador.close();
  await cerrarServidorDePaginas();
}
