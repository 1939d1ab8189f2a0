// What the voice-activity threshold cuts from the start of a word, between two Chromium pages in
// one call through the stack's front: Ana's microphone is quiet noise with a tone now and then,
// at full level from its first sample; Beto times each tone as he hears it (comun.mjs). Prints
// figures only. Run inside a network namespace with the stack:
//
//   node bench/umbral/medir.mjs
import { setTimeout as esperar } from 'node:timers/promises';
import { asegurarPila } from '../../tests/comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  conectarCon,
  esperarEstado,
  evaluar,
  llamar,
  nombreUnico,
  token,
} from '../../ui/e2e/comun.mjs';
import { entrarAEscuchar } from '../pulsar/comun.mjs';
import { informar, microfonoCallado, rafagas, tonosOidos, VOCES } from './comun.mjs';

asegurarPila();
// Beto in a browser of his own.
const conTonos = await lanzarChromiumConMicrofono(rafagas());
const callado = await lanzarChromiumConMicrofono(microfonoCallado());
const pagina = paginaConstruida();
const a = await abrirPagina(conTonos, pagina, nombreUnico('Ana'));
const b = await abrirPagina(callado, pagina, nombreUnico('Beto'));
try {
  await abrirCanal(a);
  await entrarAEscuchar(b, a.nombre);
  const sala = await evaluar(b, () => window.moltrexPrueba.llamada.instantanea().sala);
  const medidos = [];
  for (const voz of VOCES) {
    await llamar(a, 'salir');
    await evaluar(a, (v) => localStorage.setItem('moltrex.voz', JSON.stringify(v)), voz);
    await conectarCon(a, await token(a.nombre, sala), { noiseSuppression: false, echoCancellation: false });
    await esperarEstado(b, (e) => e.participantes.some((p) => p.nombre === a.nombre && p.microfonoActivo), { que: 'Ana otra vez' });
    await esperar(2000);
    medidos.push(await tonosOidos(b));
  }
  informar(medidos, 'Chromium');
} finally {
  await cerrarPagina(a);
  await cerrarPagina(b);
  await conTonos.close();
  await callado.close();
  await cerrarServidorDePaginas();
}
