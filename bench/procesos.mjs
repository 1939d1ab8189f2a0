// What a process tree costs, read from /proc: shared by the benchmarks that measure the desktop host.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';

import { arbol } from '../tests/comun/ayudas.mjs';

const raiz = new URL('..', import.meta.url).pathname;

// The build whose programs the benchmarks measure: MOLTREX_BUILD (set by todo.sh), else the release build.
export const buildMedido = process.env.MOLTREX_BUILD ?? join(raiz, 'build', 'release');
// That build's desktop host, and its bare Qt WebEngine window (the engine's floor).
export const escritorioMedido = join(buildMedido, 'src', 'moltrex');
export const ventanaVaciaMedida = join(buildMedido, 'bench', 'ventana_vacia');

// The desktop host to measure: MOLTREX_BIN, else the release build, else the development one.
// Without any, the bench `quien` says so and ends.
export function binarioDelEscritorio(quien = 'banco') {
  const binario =
    process.env.MOLTREX_BIN ??
    ['release', 'desarrollo'].map((p) => join(raiz, 'build', p, 'src', 'moltrex')).find((r) => existsSync(r));
  if (!binario) {
    console.error(`${quien}: no hay app de escritorio compilada (MOLTREX_BIN o build/release)`);
    process.exit(1);
  }
  return binario;
}

// User and system clock ticks of one process.
function ticsDe(pid) {
  const campos = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(campos[11]) + Number(campos[12]);
}

// Proportional set size of one process, in bytes.
const pssDe = (pid) => Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]) * 1024;

// User and system clock ticks of the tree, and its proportional set size in bytes (each shared
// page counted once across the processes that map it).
export function consumo(pid) {
  let tics = 0;
  let residente = 0;
  for (const p of arbol(pid)) {
    try {
      tics += ticsDe(p);
      residente += pssDe(p);
    } catch {
      // Gone meanwhile.
    }
  }
  return { tics, residente };
}

// The part of the engine a process of the host's tree is: the host's main process (Qt, the
// engine's browser side and its in-process GPU), the renderers (started through the zygote),
// and the engine's utility processes by service.
function parteDe(pid) {
  // Chromium rewrites its children's titles: their arguments then come as one string.
  const linea = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').flatMap((a) => a.split(' '));
  const tipo = linea.find((a) => a.startsWith('--type='))?.slice(7);
  const nombre = tipo === 'zygote' || tipo === 'renderer' ? 'renderizador' : (tipo ?? 'principal');
  // The service's first name: "audio" of audio.mojom.AudioService.
  const servicio = linea.find((a) => a.startsWith('--utility-sub-type='))?.slice(19).split('.')[0];
  return servicio ? `${nombre} ${servicio}` : nombre;
}

function porParte(pid, medida) {
  const partes = {};
  for (const p of arbol(pid)) {
    try {
      const parte = parteDe(p);
      partes[parte] = (partes[parte] ?? 0) + medida(p);
    } catch {
      // Gone meanwhile.
    }
  }
  return partes;
}

// Clock ticks of each process of the tree, by part.
export const ticsPorParte = (pid) => porParte(pid, ticsDe);

// Clock ticks of the tree by part and thread name ("renderizador/WebRTC_Worker"), threads of one
// name added together.
export function ticsPorHilo(pid) {
  const hilos = {};
  for (const p of arbol(pid)) {
    try {
      const parte = parteDe(p);
      for (const tarea of readdirSync(`/proc/${p}/task`)) {
        const estado = readFileSync(`/proc/${p}/task/${tarea}/stat`, 'utf8');
        const nombre = estado.slice(estado.indexOf('(') + 1, estado.lastIndexOf(')')).replace(/\d+$/, '');
        const campos = estado.slice(estado.lastIndexOf(')') + 2).split(' ');
        const clave = `${parte}/${nombre}`;
        hilos[clave] = (hilos[clave] ?? 0) + Number(campos[11]) + Number(campos[12]);
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return hilos;
}

// Memory only the tree's processes hold (private clean and dirty pages), in bytes: unlike the
// PSS it does not depend on how many other processes on the machine map the same libraries.
export function privada(pid) {
  let bytes = 0;
  for (const p of arbol(pid)) {
    try {
      const texto = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      for (const campo of ['Private_Clean', 'Private_Dirty']) bytes += Number(texto.match(new RegExp(`^${campo}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
    } catch {
      // Gone meanwhile.
    }
  }
  return bytes;
}

// Proportional set size in bytes of the tree, by part.
export const pssPorParte = (pid) => porParte(pid, pssDe);

// Clock ticks /proc counts per second.
const TICS_POR_SEGUNDO = 100;

// Share of one core, in per cent, of `tics` spent over `segundos`.
export const porcientoDeUnNucleo = (tics, segundos) => (tics / TICS_POR_SEGUNDO / segundos) * 100;

// A reading of the tree of `pid`, to be set against a later one by procesadorEntre.
export function lectura(pid) {
  return { instante: Date.now(), consumo: consumo(pid), partes: ticsPorParte(pid) };
}

// Between two readings of one tree: its share of one core in all (`cpu`) and by part (`partes`,
// "renderizador 8.7, utility audio 2.4"), the seconds between them, and its PSS in bytes at the
// second.
export function procesadorEntre(antes, despues) {
  const segundos = (despues.instante - antes.instante) / 1000;
  const partes = Object.entries(despues.partes)
    .map(([parte, tics]) => [parte, tics - (antes.partes[parte] ?? 0)])
    .filter(([, tics]) => tics > 0)
    .sort((a, b) => b[1] - a[1])
    .map(([parte, tics]) => `${parte} ${porcientoDeUnNucleo(tics, segundos).toFixed(1)}`)
    .join(', ');
  const cpu = porcientoDeUnNucleo(despues.consumo.tics - antes.consumo.tics, segundos);
  return { cpu, memoria: despues.consumo.residente, partes, segundos };
}

// procesadorEntre over the next `segundos` of the tree of `pid`.
export async function procesador(pid, segundos) {
  const antes = lectura(pid);
  await dormir(segundos * 1000);
  return procesadorEntre(antes, lectura(pid));
}

// One row of the summary table that bench/todo.sh gathers: the figure, ours, the reference
// measured in the same run, and their ratio.
export function fila(figura, nuestro, referencia = '—', razon = '—') {
  console.log(['fila', figura, nuestro, referencia, razon].join('\t'));
}

export const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The p-th percentile (0..100) by the nearest rank.
export function percentil(xs, p) {
  const orden = [...xs].sort((a, b) => a - b);
  return orden[Math.min(orden.length - 1, Math.max(0, Math.ceil((p / 100) * orden.length) - 1))];
}

export const razon = (a, b) => `${(a / b).toFixed(2)} ×`;
