// What the desktop host costs while it shows a call: the processor time of the host and its web
// engine's processes, and the page's main-thread work (script, style, layout) per second and per
// refresh of the call screen (ten a second), in a real call on the local stack with people
// whose fake microphones beep (so levels and speakers keep changing). The same figures on the
// sessions screen (a list refreshed every few seconds) show the floor. Prints figures only.
//
//   node --experimental-websocket bench/llamada/medir.mjs [people in the call, 8] [seconds, 20]
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { setTimeout as dormir } from 'node:timers/promises';

import { Escritorio, ServidorX, hasta } from '../../tests/escritorio/entorno.mjs';
import { binarioDelEscritorio, consumo } from '../procesos.mjs';
import {
  abrirPagina,
  asegurarPila,
  cerrarPagina,
  cerrarServidorDePaginas,
  conectarCon,
  configuracion,
  esperarEstado,
  lanzarChromium,
  nombreUnico,
  paginaConstruida,
  token,
} from '../../ui/e2e/comun.mjs';

const personas = Number(process.argv[2] ?? 8);
const segundos = Number(process.argv[3] ?? 20);
const binario = binarioDelEscritorio();
const TICS_POR_SEGUNDO = 100;

async function metricas(devtools) {
  const { metrics } = await devtools.enviar('Performance.getMetrics');
  return Object.fromEntries(metrics.map(({ name, value }) => [name, value]));
}

// Measures `segundos` of the host as it is now.
async function medir(escritorio, que) {
  const m0 = await metricas(escritorio.devtools);
  const c0 = consumo(escritorio.proceso.pid);
  const t0 = Date.now();
  await dormir(segundos * 1000);
  const m1 = await metricas(escritorio.devtools);
  const c1 = consumo(escritorio.proceso.pid);
  const s = (Date.now() - t0) / 1000;
  const porSegundo = (clave) => (m1[clave] - m0[clave]) / s;
  const ms = (clave) => (porSegundo(clave) * 1000).toFixed(2);
  const refrescos = 10;
  console.log(`${que}:`);
  console.log(`  procesador de la app de escritorio (todos sus procesos): ${(((c1.tics - c0.tics) / TICS_POR_SEGUNDO / s) * 100).toFixed(1)} % de un núcleo`);
  console.log(`  memoria de la app de escritorio (PSS, todos sus procesos): ${(c1.residente / 2 ** 20).toFixed(0)} MiB`);
  console.log(`  hilo principal de la página: ${ms('TaskDuration')} ms/s (guion ${ms('ScriptDuration')}, estilo ${ms('RecalcStyleDuration')}, maquetación ${ms('LayoutDuration')})`);
  console.log(`  por refresco de la llamada (${refrescos}/s): ${((porSegundo('TaskDuration') * 1000) / refrescos).toFixed(3)} ms`);
  console.log(`  recálculos de estilo ${porSegundo('RecalcStyleCount').toFixed(1)}/s, maquetaciones ${porSegundo('LayoutCount').toFixed(1)}/s`);
  console.log(`  montón de JS: ${(m1.JSHeapUsedSize / 2 ** 20).toFixed(1)} MiB usados de ${(m1.JSHeapTotalSize / 2 ** 20).toFixed(1)} MiB`);
}

if (!binario) {
  console.error('medir: no hay app de escritorio compilada (MOLTREX_BIN o build/release)');
  process.exit(1);
}
asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromium();
const otros = [];
let escritorio;
try {
  escritorio = await Escritorio.arrancar(servidorX, {
    binario,
    entorno: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  const nombre = nombreUnico('Banco');
  await escritorio.evaluar(
    `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombre)))}); location.reload(); true`,
  );
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000 });
  await dormir(2000);
  await escritorio.devtools.enviar('Performance.enable');
  await medir(escritorio, 'pantalla de sesiones');

  // The others: one opens a channel, the rest join it.
  const dir = paginaConstruida('127.0.0.1');
  let sala;
  for (let i = 1; i < personas; i++) {
    const u = await abrirPagina(navegador, dir, nombreUnico('Par'));
    otros.push(u);
    const respuesta = await token(u.nombre, sala);
    await conectarCon(u, respuesta);
    sala ??= (await esperarEstado(u, (e) => e.conectada && e.sala !== '')).sala;
  }
  const primero = JSON.stringify(otros[0].nombre);
  await hasta(
    () =>
      escritorio.evaluar(`(() => {
        const fila = [...document.querySelectorAll('li.sesion')].find((l) => l.querySelector('b').textContent === ${primero});
        fila?.querySelector('button').click();
        return !!fila;
      })()`),
    { ms: 20000, que: 'el canal en la lista' },
  );
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('[data-pantalla="llamada"] li.fila').length === ${personas}`), {
    ms: 30000,
    que: `las ${personas} filas`,
  });
  await dormir(3000);
  await medir(escritorio, `llamada de ${personas} (los demás pitan)`);
  // Minimised, the page stops painting: what is left is the call's media and the session.
  servidorX.xdotool('windowminimize', escritorio.ventana());
  await dormir(2000);
  await medir(escritorio, `la misma llamada, con la ventana minimizada`);
} finally {
  for (const u of otros) await cerrarPagina(u);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
