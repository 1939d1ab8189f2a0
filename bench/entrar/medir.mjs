// "Entrar" on a listed channel → the call screen shows the local row, in the desktop host, timed
// inside the page (from the click to the first animation frame that has the row), over
// repeated joins of a channel that a browser participant holds open. Prints figures only.
//
//   node --experimental-websocket bench/entrar/medir.mjs [joins, 10]
//
// Needs the release build (MOLTREX_BUILD, else build/release); runs under its own Xvfb and
// starts the stack when it is not running.
import { join } from 'node:path';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirCanal, abrirPagina, cerrarPagina, configuracion, nombreUnico } from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, mediana } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 10);

// Clicks "Entrar" on the row of `anfitrion` and resolves with the milliseconds until a frame
// shows the local row of the call.
const entrar = (anfitrion) => `new Promise((resolver, rechazar) => {
  const sesion = [...document.querySelectorAll('li.sesion')].find((l) => l.querySelector('b')?.textContent === ${JSON.stringify(anfitrion)});
  if (!sesion) { rechazar(new Error('sin la fila del canal')); return; }
  const desde = performance.now();
  sesion.querySelector('button').click();
  const mirar = () => {
    if (document.querySelector('[data-pantalla="llamada"] li.fila em')) resolver(performance.now() - desde);
    else if (performance.now() - desde > 20000) rechazar(new Error('la fila propia no apareció'));
    else requestAnimationFrame(mirar);
  };
  requestAnimationFrame(mirar);
})`;

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromium();
let escritorio;
let ana;
try {
  ana = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Ana'));
  await abrirCanal(ana);
  escritorio = await Escritorio.arrancar(servidorX, {
    binario: escritorioMedido,
    entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
  });
  await escritorio.evaluar(
    `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombreUnico('Beto'))))}); location.reload(); true`,
  );
  const tiempos = [];
  for (let i = 0; i <= veces; i++) {
    const listada = JSON.stringify(ana.nombre);
    await hasta(
      () => escritorio.evaluar(`[...document.querySelectorAll('li.sesion b')].some((b) => b.textContent === ${listada})`),
      { ms: 20000, que: 'el canal en la lista' },
    );
    const ms = await escritorio.evaluar(entrar(ana.nombre));
    // The first join also loads what the engine loads once; it is not counted.
    if (i > 0) tiempos.push(ms);
    await escritorio.evaluar(`document.querySelector('button.alarma').click(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'fuera de la llamada' });
  }
  console.log(`Entrar → fila propia en la llamada, ${veces} veces: mediana ${mediana(tiempos).toFixed(0)} ms (${tiempos.map((t) => t.toFixed(0)).join(', ')})`);
  fila('Entrar → fila propia (mediana)', `${mediana(tiempos).toFixed(0)} ms`, '—', '—');
} finally {
  await cerrarPagina(ana);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
