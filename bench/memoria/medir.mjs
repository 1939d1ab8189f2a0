// Memory of the desktop host (PSS over the host and all its engine's processes) on the sessions
// screen and in a call of 4, next to a bare Qt WebEngine window on an empty page in the same run
// (the engine's floor), each also by part of the engine. The PSS counts a share of every library
// page the machine's other processes map too (fewer of them, more PSS), so the private memory is
// printed beside it. Prints figures only.
//
//   node --experimental-websocket bench/memoria/medir.mjs
//
// Needs the release build (MOLTREX_BUILD, else build/release); runs under its own Xvfb and
// starts the stack when it is not running.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, detener, hasta, puertoLibre } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirPagina, cerrarPagina, configuracion, entrarEn, nombreUnico } from '../../ui/e2e/comun.mjs';
import { consumo, escritorioMedido, fila, mediana, privada, pssPorParte, razon, ventanaVaciaMedida } from '../procesos.mjs';

const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

// The median of five readings a second apart, once the tree has settled for `calma` ms; the
// last reading by part of the engine is printed under `que`.
async function pss(que, pid, calma = 3000) {
  await dormir(calma);
  const lecturas = [];
  for (let i = 0; i < 5; i++) {
    lecturas.push(consumo(pid).residente);
    await dormir(1000);
  }
  const partes = Object.entries(pssPorParte(pid)).sort((a, b) => b[1] - a[1]);
  const propia = privada(pid);
  console.log(`${que}: ${mib(mediana(lecturas))} (${partes.map(([parte, bytes]) => `${parte} ${mib(bytes)}`).join(', ')}); privada ${mib(propia)}`);
  return { pss: mediana(lecturas), privada: propia };
}

// The bare window, once its page is painted.
async function ventanaVacia(servidorX) {
  const puerto = await puertoLibre();
  const proceso = spawn(ventanaVaciaMedida, [], {
    env: servidorX.entorno({ QTWEBENGINE_REMOTE_DEBUGGING: String(puerto), QTWEBENGINE_DISABLE_SANDBOX: '1' }),
    stdio: 'ignore',
  });
  await hasta(async () => {
    const lista = await (await fetch(`http://127.0.0.1:${puerto}/json`)).json();
    return lista.some((p) => p.type === 'page');
  }, { ms: 30000, que: 'la ventana vacía' });
  return proceso;
}

async function medirMemoria() {
  asegurarPila();
  const servidorX = await ServidorX.abrir({ gestor: true });
  const navegador = await lanzarChromium();
  const otros = [];
  let escritorio;
  let vacia;
  const datos = mkdtempSync(join(tmpdir(), 'moltrex-bench-datos-'));
  try {
    vacia = await ventanaVacia(servidorX);
    const suelo = await pss('ventana vacía', vacia.pid);
    await detener(vacia);

    // The host starts as a user's would, with its settings already stored: a first start without
    // them shows the settings screen, whose microphone check leaves the engine's audio service
    // running.
    const opciones = {
      binario: escritorioMedido,
      datos,
      // The stack's invitation, stored in the profile by the first start.
      entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
    };
    const nombre = nombreUnico('Ana');
    escritorio = await Escritorio.arrancar(servidorX, opciones);
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombre)))}); true`);
    await escritorio.cerrar();
    escritorio = await Escritorio.arrancar(servidorX, opciones);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'las sesiones' });
    const sesiones = await pss('pantalla de sesiones', escritorio.proceso.pid);
    await escritorio.evaluar(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Abrir un canal').click(); true`);
    await hasta(() => escritorio.evaluar(`document.querySelectorAll('li.fila').length === 1`), { ms: 20000, que: 'la llamada' });
    const dir = paginaConstruida();
    for (let i = 2; i <= 4; i++) {
      const u = await abrirPagina(navegador, dir, nombreUnico('Par'));
      otros.push(u);
      await entrarEn(u, nombre, i);
    }
    await hasta(() => escritorio.evaluar(`document.querySelectorAll('li.fila').length === 4`), { ms: 20000, que: 'las 4 filas' });
    const llamada = await pss('llamada de 4', escritorio.proceso.pid, 5000);

    fila('memoria, pantalla de sesiones', mib(sesiones.pss), `${mib(suelo.pss)} (ventana vacía)`, razon(sesiones.pss, suelo.pss));
    fila('memoria, llamada de 4', mib(llamada.pss), `${mib(suelo.pss)} (ventana vacía)`, razon(llamada.pss, suelo.pss));
    fila('  la misma, solo la privada', `${mib(sesiones.privada)} / ${mib(llamada.privada)}`, `${mib(suelo.privada)} (ventana vacía)`,
      `${(sesiones.privada / suelo.privada).toFixed(2)} / ${(llamada.privada / suelo.privada).toFixed(2)} ×`);
  } finally {
    for (const u of otros) await cerrarPagina(u);
    await navegador.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    await detener(vacia);
    await servidorX.cerrar();
    rmSync(datos, { recursive: true, force: true });
  }
}

await medirMemoria();
