// "Entrar" on a listed channel → the call screen shows the local row, in Chromium: the page as
// the browser suites build it, reaching the stack as they do, timed inside the page (from the
// click to the first animation frame that has the row), over repeated joins of a channel that
// another page holds open. The desktop host's figure is bench/entrar/medir.mjs. Prints figures
// only.
//
//   node --experimental-websocket bench/entrar/navegador.mjs [joins, 10]
//
// Starts the stack when it is not running.
import { asegurarPila } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  esperarPantalla,
  evaluar,
  filaDe,
  nombreUnico,
} from '../../ui/e2e/comun.mjs';
import { fila, mediana } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 10);

// Clicks "Entrar" on the row of `anfitrion` and resolves with the milliseconds until a frame
// shows the local row of the call.
function entrar(anfitrion) {
  return new Promise((resolver, rechazar) => {
    const sesion = [...document.querySelectorAll('li.sesion')].find((l) => l.querySelector('b')?.textContent === anfitrion);
    if (!sesion) {
      rechazar(new Error('sin la fila del canal'));
      return;
    }
    const desde = performance.now();
    sesion.querySelector('button').click();
    const mirar = () => {
      if (document.querySelector('[data-pantalla="llamada"] li.fila em')) resolver(performance.now() - desde);
      else if (performance.now() - desde > 20000) rechazar(new Error('la fila propia no apareció'));
      else requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
  });
}

asegurarPila();
const navegador = await lanzarChromium();
let ana;
let beto;
try {
  const dir = paginaConstruida();
  ana = await abrirPagina(navegador, dir, nombreUnico('Ana'));
  await abrirCanal(ana);
  beto = await abrirPagina(navegador, dir, nombreUnico('Beto'));
  const tiempos = [];
  for (let i = 0; i <= veces; i++) {
    await filaDe(beto, ana.nombre).waitFor({ timeout: 20000 });
    const ms = await evaluar(beto, entrar, ana.nombre);
    // The first join also loads what the engine loads once; it is not counted.
    if (i > 0) tiempos.push(ms);
    await beto.pagina.getByRole('button', { name: 'Salir' }).click();
    await esperarPantalla(beto, 'sesiones', 20000);
  }
  console.log(
    `Entrar → fila propia en la llamada, Chromium, ${veces} veces: mediana ${mediana(tiempos).toFixed(0)} ms ` +
      `(${tiempos.map((t) => t.toFixed(0)).join(', ')})`,
  );
  fila('Entrar → fila propia, Chromium (mediana)', `${mediana(tiempos).toFixed(0)} ms`);
} finally {
  await cerrarPagina(beto);
  await cerrarPagina(ana);
  await navegador.close();
  await cerrarServidorDePaginas();
}
