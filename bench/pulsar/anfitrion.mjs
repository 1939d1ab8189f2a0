// Push-to-talk's delays through the desktop host's X11 form, which hears the key through the X
// server's raw key events: the host (a tone of wandering level as its microphone, V as its
// push-to-talk key) opens a channel on the local stack, a Chromium page joins it and samples the
// host's voice every 5 ms, and V is pressed 30 times through XTest. The same rows as
// bench/pulsar/medir.mjs, with the host's hearing of the key included, and that share on its
// own: press → the host's announcement reaching its page.
//
//   node --experimental-websocket bench/pulsar/anfitrion.mjs
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { entornoConMicrofono, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirPagina, cerrarPagina, configuracion, nombreUnico } from '../../ui/e2e/comun.mjs';
import { binarioDelEscritorio, fila, mediana, percentil } from '../procesos.mjs';
import { COLA_MS, entrarAEscuchar, medirPulsaciones, tonoParaMedir } from './comun.mjs';

const binario = binarioDelEscritorio('anfitrion');
asegurarPila();
const servidorX = await ServidorX.abrir();
const navegador = await lanzarChromium();
let escritorio;
let beto;
let teclado;
try {
  escritorio = await Escritorio.arrancar(servidorX, { binario, entorno: entornoConMicrofono(tonoParaMedir()) });
  const nombre = nombreUnico('Banco');
  const registro = JSON.stringify(JSON.stringify(configuracion(nombre)));
  const voz = JSON.stringify(JSON.stringify({ modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' }));
  await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); localStorage.setItem('moltrex.voz', ${voz}); location.reload(); true`);
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'la pantalla de canales' });
  await escritorio.evaluar(
    `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
  );
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="llamada"] .barra')`), { ms: 30000, que: 'la llamada' });

  beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarAEscuchar(beto, nombre);

  await escritorio.evaluar(
    `window.__avisos = []; window.__moltrex.escuchar('tecla-para-hablar', (c) => { if (c.abajo) window.__avisos.push(performance.timeOrigin + performance.now()); }); true`,
  );
  teclado = servidorX.tecladoAbierto();
  const pulsadas = await medirPulsaciones(beto, {
    pulsar: () => teclado.enviar('keydown v'),
    soltar: () => teclado.enviar('keyup v'),
    que: 'app de escritorio',
  });
  const avisos = await escritorio.evaluar('window.__avisos');
  const alAvisar = pulsadas.map((p) => avisos.find((t) => t >= p) - p).filter((x) => !Number.isNaN(x));
  const ms = (x) => `${x.toFixed(0)} ms`;
  fila('pulsar → aviso en la página (app de escritorio, p50)', ms(mediana(alAvisar)), '—', '—');
  fila('pulsar → aviso en la página (app de escritorio, p95)', ms(percentil(alAvisar, 95)), '5 ms (objetivo)', '—');
} finally {
  await teclado?.cerrar();
  await cerrarPagina(beto);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
