// What the microphone's path costs the desktop host in a call of 4: the host, with the voice
// fixture as its microphone, in a call with three Chromium pages on the local stack, measured in
// one run with each of its voice choices: the open microphone with the browser's suppression
// (as before the path existed), push-to-talk with nobody pressing, and the strong suppression.
// The processor time of all the host's processes over the same span each time. Prints figures.
//
//   node --experimental-websocket bench/voz/medir.mjs [seconds, 20]
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta, sonido } from '../../tests/comun/ayudas.mjs';
import { cerrarServidorDePaginas } from '../../tests/comun/paginaDePrueba.mjs';
import { entornoConMicrofono, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { cerrarPagina, configuracion } from '../../ui/e2e/comun.mjs';
import { binarioDelEscritorio, fila, procesador, razon } from '../procesos.mjs';
import { lanzarChromiumSilencioso, llamadaDeNavegador } from '../llamada/comun.mjs';

const segundos = Number(process.argv[2] ?? 20);
const binario = binarioDelEscritorio('medir');
const CHOICES = [
  ['micrófono abierto, supresión del navegador', { modo: 'siempre', supresion: 'navegador' }],
  ['pulsar para hablar, nadie pulsa', { modo: 'pulsar', atajoHablar: 'KeyV', supresion: 'navegador' }],
  ['micrófono abierto, supresión fuerte', { modo: 'siempre', supresion: 'fuerte' }],
];

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromiumSilencioso();
let escritorio;
let otros = [];
try {
  escritorio = await Escritorio.arrancar(servidorX, {
    binario,
    entorno: entornoConMicrofono(sonido('voz-con-ruido.wav')),
  });
  ({ usuarios: otros } = await llamadaDeNavegador(navegador, 3));
  const registro = JSON.stringify(JSON.stringify(configuracion('Banco')));

  const cifras = [];
  for (const [que, voz] of CHOICES) {
    await escritorio.evaluar(
      `localStorage.setItem('moltrex.configuracion', ${registro}); localStorage.setItem('moltrex.voz', ${JSON.stringify(JSON.stringify(voz))}); location.reload(); true`,
    );
    await escritorio.entrarEnElCanalDe(otros[0].nombre, 30000);
    await hasta(() => escritorio.evaluar(`document.querySelectorAll('[data-pantalla="llamada"] li.fila').length === 4`), {
      ms: 30000,
      que: 'las 4 filas',
    });
    await dormir(4000);
    const aviso = await escritorio.evaluar(`[...document.querySelectorAll('[data-pantalla="llamada"] .aviso')].map((p) => p.textContent.trim()).join(' | ')`);
    const { cpu, partes } = await procesador(escritorio.proceso.pid, segundos);
    console.log(`${que}: ${cpu.toFixed(1)} % de un núcleo (${partes})${aviso ? ` — avisos: ${aviso}` : ''}`);
    cifras.push(cpu);
    await escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] .barra button.alarma').click(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'fuera de la llamada' });
  }
  const [abierto, pulsar, fuerte] = cifras;
  fila('procesador, llamada de 4: pulsar para hablar sin pulsar', `${pulsar.toFixed(1)} %`, `${abierto.toFixed(1)} % (micrófono abierto)`, razon(pulsar, abierto));
  fila('procesador, llamada de 4: supresión fuerte', `${fuerte.toFixed(1)} %`, `${abierto.toFixed(1)} % (la del navegador)`, `${(fuerte - abierto).toFixed(1)} puntos`);
} finally {
  for (const u of otros) await cerrarPagina(u);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
