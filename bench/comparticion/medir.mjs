// What screen sharing costs the desktop host. Prints figures only.
//  1. The host shares its screen (720p, 30 fps asked) while the whole X screen changes colour
//     30 times a second: the host's processor time (share of one core, over all its processes)
//     and the frame rate a browser participant really receives.
//  2. The host watches a browser participant's share (the fake capture moves all the time): its
//     processor time and memory, next to the same call with nobody sharing.
//
//   node --experimental-websocket bench/comparticion/medir.mjs [seconds per figure, 15]
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { execFile } from 'node:child_process';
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
import { binarioDelEscritorio, procesador } from '../procesos.mjs';

const segundos = Number(process.argv[2] ?? 15);
// Frames the open video of the page shows over `segundos`, per second.
const fotogramasPorSegundo = (u) =>
  evaluar(u, (s) => new Promise((resolver) => {
    const video = document.querySelector('.abierta video');
    let cuenta = 0;
    const contar = () => {
      cuenta++;
      video.requestVideoFrameCallback(contar);
    };
    video.requestVideoFrameCallback(contar);
    setTimeout(() => resolver(cuenta / s), s * 1000);
  }), segundos);

asegurarPila();
const servidorX = await ServidorX.abrir();
const escritorio = await Escritorio.arrancar(servidorX, {
  binario: binarioDelEscritorio(),
  entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
});
const navegador = await lanzarChromium();
let pintando = true;
try {
  const nombre = nombreUnico('Ana');
  await abrirCanalEnEscritorio(escritorio, nombre);
  const beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarEn(beto, nombre, 2);
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('li.fila').length === 2`), { que: 'los dos en la app' });

  const sinNada = await procesador(escritorio.proceso.pid, segundos);

  // 1. The host shares a screen that changes 30 times a second.
  const colores = ['#204060', '#602040', '#406020'];
  void (async () => {
    for (let i = 0; pintando; i++) {
      execFile('xsetroot', ['-solid', colores[i % colores.length]], { env: servidorX.entorno() }, () => {});
      await dormir(33);
    }
  })();
  await escritorio.evaluar(`document.querySelector('.propia button').click(); true`);
  await hasta(() => escritorio.evaluar(`document.querySelector('.propia button').textContent.trim() === 'Dejar de compartir'`), { que: 'compartiendo' });
  await beto.pagina.locator('button.emision').click();
  await hasta(() => evaluar(beto, () => (document.querySelector('.abierta video')?.videoWidth ?? 0) > 0), { ms: 20000, que: 'el vídeo' });
  const [compartiendo, recibidos] = await Promise.all([procesador(escritorio.proceso.pid, segundos), fotogramasPorSegundo(beto)]);
  pintando = false;
  await escritorio.evaluar(`document.querySelector('.propia button').click(); true`);
  await beto.pagina.getByRole('button', { name: 'Cerrar' }).click();

  // 2. The host watches Beto's share.
  await evaluar(beto, () => window.moltrexPrueba.comparticion.compartirPantalla('sin-audio'));
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('button.emision').length === 1`), { que: 'la emisión de Beto' });
  await escritorio.evaluar(`document.querySelector('button.emision').click(); true`);
  await hasta(() => escritorio.evaluar(`(document.querySelector('.abierta video')?.videoWidth ?? 0) > 0`), { ms: 20000, que: 'el vídeo en la app' });
  const mirando = await procesador(escritorio.proceso.pid, segundos);

  const fila1 = (t, m) =>
    `${t}: procesador ${m.cpu.toFixed(1)} % de un núcleo (${m.partes}), memoria (PSS) ${(m.memoria / 2 ** 20).toFixed(0)} MiB`;
  console.log(`app de escritorio en una llamada de dos, ${segundos} s cada cifra:`);
  console.log(`  ${fila1('sin compartir nadie', sinNada)}`);
  console.log(`  ${fila1('compartiendo su pantalla (cambia 30 veces por segundo)', compartiendo)}`);
  console.log(`  el navegador recibe ${recibidos.toFixed(1)} fotogramas por segundo`);
  console.log(`  ${fila1('mirando la pantalla de otro', mirando)}`);
  await cerrarPagina(beto);
} finally {
  pintando = false;
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio.cerrar();
  await servidorX.cerrar();
}
