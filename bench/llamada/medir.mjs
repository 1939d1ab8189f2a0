// What the desktop host costs while it shows a call: the processor time of the host and its web
// engine's processes, and the page's main-thread work (script, style, layout) per second and per
// refresh of the call screen (ten a second), in a real call on the local stack with people
// whose fake microphones beep (so levels and speakers keep changing). The same figures on the
// sessions screen (a list refreshed every few seconds) show the floor. Then the host leaves and
// the same page joins the same call in Debian's Chromium, in a window on the same display: the
// reference for the host's processor. Prints figures only.
//
//   node --experimental-websocket bench/llamada/medir.mjs [people in the call, 8] [seconds, 20]
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { readFileSync } from 'node:fs';
import { setTimeout as dormir } from 'node:timers/promises';

import { arbol, asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import {
  abrirPagina,
  cerrarPagina,
  conectarCon,
  configuracion,
  esperarEstado,
  nombreUnico,
  token,
} from '../../ui/e2e/comun.mjs';
import {
  binarioDelEscritorio,
  fila,
  lectura,
  porcientoDeUnNucleo,
  procesador,
  procesadorEntre,
  razon,
  ticsPorHilo,
} from '../procesos.mjs';

const personas = Number(process.argv[2] ?? 8);
const segundos = Number(process.argv[3] ?? 20);
const binario = binarioDelEscritorio('medir');

async function metricas(devtools) {
  const { metrics } = await devtools.enviar('Performance.getMetrics');
  return Object.fromEntries(metrics.map(({ name, value }) => [name, value]));
}

// Measures `segundos` of the host as it is now.
async function medir(escritorio, que) {
  const pid = escritorio.proceso.pid;
  const [m0, l0, h0] = [await metricas(escritorio.devtools), lectura(pid), ticsPorHilo(pid)];
  await dormir(segundos * 1000);
  const [m1, l1, h1] = [await metricas(escritorio.devtools), lectura(pid), ticsPorHilo(pid)];
  const { cpu, memoria, partes, segundos: s } = procesadorEntre(l0, l1);
  const hilos = Object.entries(h1)
    .map(([hilo, tics]) => [hilo, porcientoDeUnNucleo(tics - (h0[hilo] ?? 0), s)])
    .filter(([, porciento]) => porciento >= 0.5)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12)
    .map(([hilo, porciento]) => `${hilo} ${porciento.toFixed(1)}`)
    .join(', ');
  const porSegundo = (clave) => (m1[clave] - m0[clave]) / s;
  const ms = (clave) => (porSegundo(clave) * 1000).toFixed(2);
  const refrescos = 10;
  console.log(`${que}:`);
  console.log(`  procesador de la app de escritorio (todos sus procesos): ${cpu.toFixed(1)} % de un núcleo (${partes})`);
  console.log(`  hilos que más gastan (% de un núcleo): ${hilos}`);
  console.log(`  memoria de la app de escritorio (PSS, todos sus procesos): ${(memoria / 2 ** 20).toFixed(0)} MiB`);
  console.log(`  hilo principal de la página: ${ms('TaskDuration')} ms/s (guion ${ms('ScriptDuration')}, estilo ${ms('RecalcStyleDuration')}, maquetación ${ms('LayoutDuration')})`);
  console.log(`  por refresco de la llamada (${refrescos}/s): ${((porSegundo('TaskDuration') * 1000) / refrescos).toFixed(3)} ms`);
  console.log(`  recálculos de estilo ${porSegundo('RecalcStyleCount').toFixed(1)}/s, maquetaciones ${porSegundo('LayoutCount').toFixed(1)}/s`);
  console.log(`  montón de JS: ${(m1.JSHeapUsedSize / 2 ** 20).toFixed(1)} MiB usados de ${(m1.JSHeapTotalSize / 2 ** 20).toFixed(1)} MiB`);
  return cpu;
}

// The Chromium this process started with a window (not headless): of the browsers this process
// started, the one that is not the headless browser of the others.
function chromiumConVentana() {
  return arbol(process.pid).find((pid) => {
    try {
      const padre = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      const linea = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return padre === process.pid && /chromium/.test(linea[0]) && !linea.includes('--headless=new');
    } catch {
      return false;
    }
  });
}

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromium();
const otros = [];
let escritorio;
let conVentana;
try {
  escritorio = await Escritorio.arrancar(servidorX, {
    binario,
    entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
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
  const dir = paginaConstruida();
  let sala;
  for (let i = 1; i < personas; i++) {
    const u = await abrirPagina(navegador, dir, nombreUnico('Par'));
    otros.push(u);
    const respuesta = await token(u.nombre, sala);
    await conectarCon(u, respuesta);
    sala ??= (await esperarEstado(u, (e) => e.conectada && e.sala !== '')).sala;
  }
  await escritorio.entrarEnElCanalDe(otros[0].nombre);
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('[data-pantalla="llamada"] li.fila').length === ${personas}`), {
    ms: 30000,
    que: `las ${personas} filas`,
  });
  await dormir(3000);
  const visible = await medir(escritorio, `llamada de ${personas} (los demás pitan)`);
  // Minimised, the page stops painting: what is left is the call's media and the session.
  servidorX.xdotool('windowminimize', escritorio.ventana());
  await dormir(2000);
  const minimizada = await medir(escritorio, `la misma llamada, con la ventana minimizada`);
  await escritorio.cerrar();
  escritorio = undefined;

  // The reference: the same page in Chromium, in a window of the host's size on the same display.
  await dormir(2000);
  process.env.DISPLAY = servidorX.display;
  conVentana = await lanzarChromium([...ARGUMENTOS_DE_CHROMIUM.filter((a) => !a.startsWith('--headless')), '--window-size=480,720']);
  const enChromium = await abrirPagina(conVentana, dir, nombreUnico('Cromo'));
  otros.push(enChromium);
  await enChromium.pagina.locator('li.sesion', { hasText: otros[0].nombre }).getByRole('button', { name: 'Entrar' }).click();
  await esperarEstado(enChromium, (e) => e.participantes.length === personas, { ms: 30000, que: `los ${personas}` });
  await dormir(3000);
  const cromo = await procesador(chromiumConVentana(), segundos);
  console.log(`la misma llamada en Chromium ${conVentana.version()} con ventana: ${cromo.cpu.toFixed(1)} % de un núcleo (${cromo.partes})`);
  fila(`procesador, llamada de ${personas} con voces`, `${visible.toFixed(1)} % (minimizada ${minimizada.toFixed(1)} %)`,
    `${cromo.cpu.toFixed(1)} % (Chromium ${conVentana.version().split('.')[0]})`, razon(visible, cromo.cpu));
} finally {
  for (const u of otros) await cerrarPagina(u);
  await navegador.close();
  await conVentana?.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
