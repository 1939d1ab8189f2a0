// The import graph of the page and the host against their floor plans: each plan (ui/plano.json,
// src/plano.json) gives every folder of its program a floor; a file may import its own folder,
// another folder of its floor or a lower floor, and the folders' graph has no cycle.
//
//   node scripts/grafo.mjs            checks both plans; exit status 1 and one line per fault
//   node scripts/grafo.mjs --mostrar  also prints each plan's folders, floors and imports
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = normalize(join(dirname(fileURLToPath(import.meta.url)), '..'));
const mostrar = process.argv.includes('--mostrar');

const PLANOS = [
  { plano: 'ui/plano.json', extensiones: ['.ts', '.vue'], omitir: /(^|\/)(node_modules|e2e|pruebas)(\/|$)|\.test\.ts$|\.d\.ts$/ },
  { plano: 'src/plano.json', extensiones: ['.h', '.cpp'], omitir: /(^|\/)(herramientas|windows)(\/|$)/ },
];

function archivos(carpeta, extensiones, omitir) {
  const salida = [];
  for (const nombre of readdirSync(join(raiz, carpeta))) {
    const ruta = join(carpeta, nombre);
    if (omitir.test(ruta)) continue;
    if (statSync(join(raiz, ruta)).isDirectory()) salida.push(...archivos(ruta, extensiones, omitir));
    else if (extensiones.some((e) => nombre.endsWith(e))) salida.push(ruta);
  }
  return salida;
}

// What a file names: the page's import and export specifiers (static and dynamic), the host's
// quoted includes. Comments are left out so that an example in one does not count.
export function nombrados(texto, deCpp) {
  const sinComentarios = texto.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"`])\/\/.*$/gm, '$1');
  const patron = deCpp
    ? /^\s*#\s*include\s+"([^"]+)"/gm
    : /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)['"]([^'"]+)['"]/gm;
  return [...sinComentarios.matchAll(patron)].map((m) => m[1]);
}

function resolverDeLaPagina(desde, especificador, existentes) {
  if (!especificador.startsWith('.')) return null;
  const base = normalize(join(dirname(desde), especificador));
  for (const candidata of [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')]) {
    if (existentes.has(candidata)) return candidata;
  }
  return null;
}

function resolverDelAnfitrion(desde, especificador, existentes) {
  const propia = normalize(join(dirname(desde), especificador));
  if (existentes.has(propia)) return propia;
  const sufijo = `/${normalize(especificador)}`;
  const iguales = [...existentes].filter((r) => `/${r}`.endsWith(sufijo));
  return iguales.length === 1 ? iguales[0] : null;
}

function carpetaDe(ruta, pisos) {
  let mejor = null;
  for (const carpeta of Object.keys(pisos)) {
    if ((ruta === carpeta || ruta.startsWith(`${carpeta}/`)) && (!mejor || carpeta.length > mejor.length)) {
      mejor = carpeta;
    }
  }
  return mejor;
}

// The folders' cycles, each as a path that returns to its start (depth-first, one per back edge).
export function ciclos(aristas) {
  const hallados = [];
  const estado = new Map();
  const camino = [];
  const visitar = (nodo) => {
    estado.set(nodo, 'abierto');
    camino.push(nodo);
    for (const siguiente of aristas.get(nodo) ?? []) {
      if (estado.get(siguiente) === 'abierto') {
        hallados.push([...camino.slice(camino.indexOf(siguiente)), siguiente]);
      } else if (!estado.has(siguiente)) {
        visitar(siguiente);
      }
    }
    camino.pop();
    estado.set(nodo, 'cerrado');
  };
  for (const nodo of aristas.keys()) if (!estado.has(nodo)) visitar(nodo);
  return hallados;
}

export function revisar({ plano, extensiones, omitir }) {
  const faltas = [];
  if (!existsSync(join(raiz, plano))) return { faltas: [`${plano}: no existe`], aristas: new Map() };
  const programa = dirname(plano);
  // The program's own top-level files (its entry) sit above every folder.
  const pisos = { ...JSON.parse(readFileSync(join(raiz, plano), 'utf8')).pisos };
  pisos[programa] ??= Number.MAX_SAFE_INTEGER;
  const todos = archivos(programa, extensiones, omitir);
  const existentes = new Set(todos);
  const deCpp = extensiones.includes('.cpp');
  const aristas = new Map(Object.keys(pisos).map((c) => [c, new Set()]));
  for (const archivo of todos) {
    const origen = carpetaDe(archivo, pisos);
    if (!origen || (origen === programa && dirname(archivo) !== programa)) {
      faltas.push(`${archivo}: su carpeta no está en ${plano}`);
      continue;
    }
    for (const nombre of nombrados(readFileSync(join(raiz, archivo), 'utf8'), deCpp)) {
      const destino = (deCpp ? resolverDelAnfitrion : resolverDeLaPagina)(archivo, nombre, existentes);
      if (!destino) continue;
      const carpeta = carpetaDe(destino, pisos);
      if (!carpeta || carpeta === origen) continue;
      aristas.get(origen).add(carpeta);
      if (pisos[carpeta] > pisos[origen]) {
        faltas.push(`${archivo} (piso ${pisos[origen]}) importa ${relative(raiz, join(raiz, destino))} (piso ${pisos[carpeta]}): sube de piso`);
      }
    }
  }
  for (const ciclo of ciclos(aristas)) faltas.push(`${plano}: ciclo ${ciclo.join(' → ')}`);
  return { faltas, aristas, pisos };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  let todasLasFaltas = 0;
  for (const definicion of PLANOS) {
    const { faltas, aristas, pisos } = revisar(definicion);
    todasLasFaltas += faltas.length;
    for (const falta of faltas) console.error(falta);
    if (mostrar && pisos) {
      console.log(`${definicion.plano}:`);
      for (const [carpeta, destinos] of [...aristas].sort((a, b) => pisos[a[0]] - pisos[b[0]])) {
        console.log(`  ${pisos[carpeta]}  ${carpeta} → ${[...destinos].join(', ') || '—'}`);
      }
    }
  }
  if (todasLasFaltas) process.exit(1);
  console.log('grafo: sin ciclos ni importaciones que suban de piso');
}
