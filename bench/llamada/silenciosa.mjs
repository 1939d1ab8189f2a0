// The host's processor in a call of 4 where nobody speaks (every microphone published, all
// silent), the call screen visible, next to the same call held in the same engine by a plain page
// that only joins with livekit-client and plays the voices (bench/llamada/simple.js in the bare
// Qt WebEngine window), and the memory of both. Prints figures only.
//
//   node --experimental-websocket bench/llamada/silenciosa.mjs [seconds, 20] [rounds, 3]
//
// At a tenth of a core a point of noise moves the ratio a lot: each round measures both, one
// after the other, and the row gives the median round's ratio.
// Needs the release build (MOLTREX_BUILD, else build/release); runs under its own Xvfb and
// starts the stack when it is not running.
import { spawn } from 'node:child_process';
import { basename } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, detener, hasta } from '../../tests/comun/ayudas.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { nombresEnSala } from '../../tests/comun/livekit.mjs';
import { cerrarServidorDePaginas, ORIGEN } from '../../tests/comun/paginaDePrueba.mjs';
import { entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { cerrarPagina, configuracion, nombreUnico, token } from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, procesador, razon, ventanaVaciaMedida } from '../procesos.mjs';
import { banderasDeSilencio, lanzarChromiumSilencioso, llamadaDeNavegador, paginaSimple } from './comun.mjs';

const segundos = Number(process.argv[2] ?? 20);
const rondas = Number(process.argv[3] ?? 3);
const entorno = { QTWEBENGINE_CHROMIUM_FLAGS: banderasDeSilencio().join(' ') };
// The host gets the stack's invitation, the bare window the pin of its front.
const entornoDelEscritorio = () => entornoDeLaPila(entorno);

let otros = [];
let escritorio;
let simple;

// Ours: the host joins the channel from its sessions screen, and leaves it by closing.
async function medirNuestro(llamada, primero) {
  escritorio = await Escritorio.arrancar(servidorX, { binario: escritorioMedido, entorno: entornoDelEscritorio() });
  await escritorio.evaluar(
    `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombreUnico('Ana'))))}); location.reload(); true`,
  );
  await hasta(
    () =>
      escritorio.evaluar(`(() => {
        const fila = [...document.querySelectorAll('li.sesion')].find((l) => l.querySelector('b')?.textContent === ${primero});
        fila?.querySelector('button').click();
        return !!fila;
      })()`),
    { ms: 20000, que: 'el canal en la lista' },
  );
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('[data-pantalla="llamada"] li.fila').length === 4`), {
    ms: 30000,
    que: 'las 4 filas',
  });
  await dormir(3000);
  const medida = await procesador(escritorio.proceso.pid, segundos);
  await escritorio.cerrar();
  escritorio = undefined;
  await dormir(2000);
  return medida;
}

// The reference: the plain page in the bare window, in the same room.
async function medirSimple(llamada) {
  const dir = await paginaSimple();
  const nombre = nombreUnico('Simple');
  const { url, token: jwt } = await token(nombre, llamada.sala);
  const direccion = `${ORIGEN}/${basename(dir)}/index.html#${new URLSearchParams({ url, token: jwt })}`;
  simple = spawn(ventanaVaciaMedida, [direccion], {
    env: servidorX.entorno({ QTWEBENGINE_DISABLE_SANDBOX: '1', MOLTREX_PIN: invitacionDeLaPila().pin, ...entorno }),
    stdio: 'ignore',
  });
  await hasta(async () => (await nombresEnSala(llamada.sala)).includes(nombre), { ms: 30000, que: 'la página simple en la sala' });
  await dormir(3000);
  const medida = await procesador(simple.pid, segundos);
  await detener(simple);
  simple = undefined;
  await dormir(2000);
  return medida;
}

asegurarPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromiumSilencioso();
try {
  const llamada = await llamadaDeNavegador(navegador, 3);
  otros = llamada.usuarios;
  const primero = JSON.stringify(otros[0].nombre);

  const rondasMedidas = [];
  for (let ronda = 1; ronda <= rondas; ronda++) {
    // Which goes first changes every round, so that a drift of the machine does not side with one.
    let nuestro;
    let referencia;
    if (ronda % 2 === 1) {
      nuestro = await medirNuestro(llamada, primero);
      referencia = await medirSimple(llamada);
    } else {
      referencia = await medirSimple(llamada);
      nuestro = await medirNuestro(llamada, primero);
    }
    rondasMedidas.push({ nuestro, referencia, razon: nuestro.cpu / referencia.cpu });
  }

  const linea = (t, m) => `${t}: ${m.cpu.toFixed(1)} % de un núcleo (${m.partes})`;
  console.log(`llamada de 4 en silencio, ${rondas} rondas de ${segundos} s por lado (${invitacionDeLaPila().livekit}):`);
  rondasMedidas.forEach(({ nuestro, referencia, razon: r }, i) => {
    console.log(`  ronda ${i + 1}: ${r.toFixed(2)} ×`);
    console.log(`    ${linea('app de escritorio, pantalla de llamada', nuestro)}`);
    console.log(`    ${linea('página simple en Qt WebEngine', referencia)}`);
  });
  const { nuestro, referencia } = [...rondasMedidas].sort((x, y) => x.razon - y.razon)[Math.floor(rondasMedidas.length / 2)];
  fila(
    'procesador, llamada de 4 en silencio',
    `${nuestro.cpu.toFixed(1)} %`,
    `${referencia.cpu.toFixed(1)} % (página simple)`,
    `${razon(nuestro.cpu, referencia.cpu)} (ronda mediana de ${rondas})`,
  );
  // The same call's memory: what the page adds to the engine's own cost of a call.
  const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;
  fila('memoria, la misma llamada de 4', mib(nuestro.memoria), `${mib(referencia.memoria)} (página simple)`, razon(nuestro.memoria, referencia.memoria));
} finally {
  for (const u of otros) await cerrarPagina(u);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await detener(simple);
  await servidorX.cerrar();
}
