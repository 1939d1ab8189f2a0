// What a process tree costs, read from /proc: shared by the benchmarks that measure the desktop host.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { arbol } from '../tests/comun/ayudas.mjs';

const raiz = new URL('..', import.meta.url).pathname;

// The desktop host to measure: MOLTREX_BIN, else the release build, else the development one.
export function binarioDelEscritorio() {
  return (
    process.env.MOLTREX_BIN ??
    ['release', 'desarrollo'].map((p) => join(raiz, 'build', p, 'src', 'moltrex')).find((r) => existsSync(r))
  );
}

// User and system clock ticks of one process.
function ticsDe(pid) {
  const campos = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(campos[11]) + Number(campos[12]);
}

// User and system clock ticks of the tree, and its proportional set size in bytes (each shared
// page counted once across the processes that map it).
export function consumo(pid) {
  let tics = 0;
  let residente = 0;
  for (const p of arbol(pid)) {
    try {
      tics += ticsDe(p);
      residente += Number(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]) * 1024;
    } catch {
      // Gone meanwhile.
    }
  }
  return { tics, residente };
}

// Clock ticks of each process of the tree, by the part of the engine it is: the host's main
// process (Qt, the engine's browser side and its in-process GPU), the renderers (started through
// the zygote), and the engine's utility processes.
export function ticsPorParte(pid) {
  const partes = {};
  for (const p of arbol(pid)) {
    try {
      const linea = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0');
      const tipo = linea.find((a) => a.startsWith('--type='))?.slice(7);
      const nombre = tipo === 'zygote' || tipo === 'renderer' ? 'renderizador' : (tipo ?? 'principal');
      const servicio = linea.find((a) => a.startsWith('--utility-sub-type='))?.split('.').at(-2);
      const parte = servicio ? `${nombre} ${servicio}` : nombre;
      partes[parte] = (partes[parte] ?? 0) + ticsDe(p);
    } catch {
      // Gone meanwhile.
    }
  }
  return partes;
}
