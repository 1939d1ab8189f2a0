// Push-to-talk's delays, between two Chromium pages in one call through the stack's front (a
// tone of wandering level as every microphone): Ana presses V 30 times (held 600 ms, 600 ms
// apart); Beto's analyser on her voice, sampled every 5 ms, gives press → first sound and
// release → silence (against the tail); then, with the microphone always open, the media path's
// own delay, for comparison. Prints figures only. Run inside a network namespace with the stack:
//
//   node bench/pulsar/medir.mjs
import { setTimeout as esperar } from 'node:timers/promises';
import { asegurarPila } from '../../tests/comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  conectarCon,
  empezarAMedir,
  esperarEstado,
  evaluar,
  llamar,
  nombreUnico,
  token,
} from '../../ui/e2e/comun.mjs';
import { fila } from '../procesos.mjs';
import { COLA_MS, entrarAEscuchar, medirPulsaciones, retrasoDelCamino, tonoParaMedir } from './comun.mjs';

asegurarPila();
const navegador = await lanzarChromiumConMicrofono(tonoParaMedir());
const pagina = paginaConstruida();
const a = await abrirPagina(navegador, pagina, nombreUnico('Ana'));
const b = await abrirPagina(navegador, pagina, nombreUnico('Beto'));
try {
  await evaluar(a, (cola) => {
    localStorage.setItem('moltrex.voz', JSON.stringify({ modo: 'pulsar', atajoHablar: 'KeyV', colaMs: cola, supresion: 'ninguna' }));
  }, COLA_MS);
  await abrirCanal(a);
  await entrarAEscuchar(b, a.nombre);

  await medirPulsaciones(b, {
    pulsar: () => a.pagina.keyboard.down('KeyV'),
    soltar: () => a.pagina.keyboard.up('KeyV'),
    que: 'Chromium',
  });
  const ms = (x) => `${x.toFixed(0)} ms`;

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
