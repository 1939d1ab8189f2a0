// The same as bench/umbral/medir.mjs with the desktop host as the one who speaks: its microphone
// is the tones, and a Chromium page times them as it hears them.
//
//   node --experimental-websocket bench/umbral/anfitrion.mjs
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { asegurarPila } from '../../tests/comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { entornoConMicrofono, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  esperarPantalla,
  nombreUnico,
} from '../../ui/e2e/comun.mjs';
import { binarioDelEscritorio } from '../procesos.mjs';
import { entrarAEscuchar } from '../pulsar/comun.mjs';
import { informar, microfonoCallado, rafagas, tonosOidos, VOCES } from './comun.mjs';

const binario = binarioDelEscritorio('anfitrion');
asegurarPila();
const servidorX = await ServidorX.abrir();
const navegador = await lanzarChromiumConMicrofono(microfonoCallado());
let escritorio;
let beto;
try {
  escritorio = await Escritorio.arrancar(servidorX, { binario, entorno: entornoConMicrofono(rafagas()) });
  beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  const medidos = [];
  for (const [i, voz] of VOCES.entries()) {
    await escritorio.evaluar(`localStorage.setItem('moltrex.voz', ${JSON.stringify(JSON.stringify(voz))}); true`);
    if (i > 0) {
      await beto.pagina.getByRole('button', { name: 'Salir' }).click();
      await esperarPantalla(beto, 'sesiones');
    }
    // A channel of a new name each time, from a reloaded page: the host takes its voice choices
    // on joining, and the last channel may still be listed.
    const nombre = nombreUnico('Banco');
    await abrirCanalEnEscritorio(escritorio, nombre);
    await entrarAEscuchar(beto, nombre);
    medidos.push(await tonosOidos(beto));
  }
  informar(medidos, 'app de escritorio');
} finally {
  await cerrarPagina(beto);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
