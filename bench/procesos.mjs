// What a process tree costs, read from /proc: shared by the benchmarks that measure the desktop host.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const raiz = new URL('..', import.meta.url).pathname;

// The desktop host to measure: MOLTREX_BIN, else the release build, else the development one.
export function binarioDelEscritorio() {
  return (
    process.env.MOLTREX_BIN ??
    ['release', 'desarrollo'].map((p) => join(raiz, 'build', p, 'src', 'moltrex')).find((r) => existsSync(r))
  );
}

// The process and every process below it.
export function arbol(pid) {
  const hijos = new Map();
  for (const nombre of readdirSync('/proc')) {
    if (!/^\d+$/.test(nombre)) continue;
    try {
      const campos = readFileSync(`/proc/${nombre}/stat`, 'utf8').split(') ')[1].split(' ');
      const padre = Number(campos[1]);
      if (!hijos.has(padre)) hijos.set(padre, []);
      hijos.get(padre).push(Number(nombre));
    } catch {
      // Gone meanwhile.
    }
  }
  const todos = [];
  const pendientes = [pid];
  while (pendientes.length) {
    const p = pendientes.pop();
    todos.push(p);
    pendientes.push(...(hijos.get(p) ?? []));
  }
  return todos;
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
