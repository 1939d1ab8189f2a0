// Key latencies of the desktop host, with another program holding the keyboard focus:
//  1. a watched chord held down through XTest → the `atajo-de-teclas` event in the document;
//  2. Control+M (the mute shortcut) in a call → the mute seen by another participant, that is,
//     published through the server.
// Median and p95 over many presses, next to the host's 40 ms polling period of the key state.
// Each press is timed from the moment the X server passes it on: xinput, listening to the
// display's raw key events, tells this process of each press, so that the start of xdotool
// (tens of milliseconds on a loaded machine, printed apart) is not counted. Prints figures only.
//
//   node --experimental-websocket bench/teclas/medir.mjs [presses, 60]
//
// Needs the release build (MOLTREX_BUILD, else build/release); runs under its own Xvfb and
// starts the stack when it is not running.
import { execFile, spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  entrarEn,
  evaluar,
  nombreUnico,
} from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, mediana, percentil } from '../procesos.mjs';

const pulsaciones = Number(process.argv[2] ?? 60);
const PERIODO_DE_SONDEO_MS = 40;
const ejecutar = promisify(execFile);
const ahora = () => performance.timeOrigin + performance.now();

const resumen = (xs) => `mediana ${mediana(xs).toFixed(1)} ms, p95 ${percentil(xs, 95).toFixed(1)} ms, máx. ${Math.max(...xs).toFixed(1)} ms`;

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromium();
let escritorio;
let otro;
let beto;
let escucha;
try {
  escritorio = await Escritorio.arrancar(servidorX, {
    binario: escritorioMedido,
    entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
  });
  const nombre = nombreUnico('Ana');
  await abrirCanalEnEscritorio(escritorio, nombre);
  beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarEn(beto, nombre, 2);

  // Another program takes the keyboard focus, as a game would.
  otro = spawn('xmessage', ['-name', 'juego', 'juego'], { env: servidorX.entorno(), stdio: 'ignore' });
  const ventana = await hasta(() => servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
    que: 'la ventana del otro programa',
  });
  servidorX.xdotool('windowactivate', '--sync', ventana);
  const propias = [];

  // Every raw key press of the display, when this process hears of it.
  const pulsadas = [];
  escucha = spawn('stdbuf', ['-oL', 'xinput', 'test-xi2', '--root'], { env: servidorX.entorno(), stdio: ['ignore', 'pipe', 'ignore'] });
  escucha.stdout.on('data', (trozo) => {
    const momento = ahora();
    for (const _ of String(trozo).matchAll(/\(RawKeyPress\)/g)) pulsadas.push(momento);
  });
  await dormir(500);
  // Runs xdotool, which presses `teclas` keys; gives when the last of them reached the server.
  const xdotool = async (teclas, ...argumentos) => {
    const antes = pulsadas.length;
    const desde = ahora();
    await ejecutar('xdotool', argumentos, { env: servidorX.entorno() });
    propias.push(ahora() - desde);
    await hasta(() => pulsadas.length >= antes + teclas, { ms: 5000, cada: 2, que: 'las pulsaciones en el servidor X' });
    return pulsadas[antes + teclas - 1];
  };

  // 1. The chord: Q and W held.
  await escritorio.evaluar(`(async () => {
    window.bancoAcordes = [];
    await window.__moltrex.escuchar('atajo-de-teclas', () => window.bancoAcordes.push(performance.timeOrigin + performance.now()));
    await window.__moltrex.invocar('vigilar_teclas', { teclas: [81, 87] });
    return true;
  })()`);
  const acordes = [];
  for (let i = 0; i < pulsaciones; i++) {
    await dormir(60 + Math.random() * 80);
    const envio = await xdotool(2, 'keydown', 'q', 'keydown', 'w');
    const llegada = await hasta(() => escritorio.evaluar(`window.bancoAcordes[${i}] ?? 0`), { ms: 5000, cada: 5, que: `el acorde ${i + 1}` });
    acordes.push(llegada - envio);
    await xdotool(0, 'keyup', 'w', 'keyup', 'q');
  }
  await escritorio.evaluar(`window.__moltrex.invocar('vigilar_teclas', { teclas: [] }).then(() => true)`);

  // 2. Control+M in the call, until Beto sees the mute and the unmute.
  await evaluar(beto, () => {
    window.bancoSilencios = [];
    const sala = window.moltrexPrueba.llamada.salaEnCurso();
    const anotar = () => window.bancoSilencios.push(performance.timeOrigin + performance.now());
    sala.on('trackMuted', anotar);
    sala.on('trackUnmuted', anotar);
  });
  const silencios = [];
  for (let i = 0; i < pulsaciones; i++) {
    await dormir(100 + Math.random() * 100);
    const envio = await xdotool(2, 'key', 'ctrl+m');
    const visto = await hasta(() => evaluar(beto, (n) => window.bancoSilencios[n] ?? 0, i), { ms: 5000, cada: 5, que: `el silencio ${i + 1}` });
    silencios.push(visto - envio);
  }

  console.log(`${pulsaciones} pulsaciones de cada una, con el foco en otro programa:`);
  console.log(`  acorde Q+W → atajo-de-teclas: ${resumen(acordes)}`);
  console.log(`  Control+M → el otro ve el silencio: ${resumen(silencios)}`);
  console.log(`  xdotool, del arranque a la salida: ${resumen(propias)}`);
  fila('acorde → atajo-de-teclas (p95)', `${percentil(acordes, 95).toFixed(1)} ms (mediana ${mediana(acordes).toFixed(1)})`,
    `${PERIODO_DE_SONDEO_MS} ms (sondeo)`, `${(percentil(acordes, 95) / PERIODO_DE_SONDEO_MS).toFixed(2)} ×`);
  fila('Control+M → silencio publicado (p95)', `${percentil(silencios, 95).toFixed(1)} ms (mediana ${mediana(silencios).toFixed(1)})`,
    `${PERIODO_DE_SONDEO_MS} ms (sondeo)`, `${(percentil(silencios, 95) / PERIODO_DE_SONDEO_MS).toFixed(2)} ×`);
} finally {
  escucha?.kill();
  otro?.kill();
  await cerrarPagina(beto);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
