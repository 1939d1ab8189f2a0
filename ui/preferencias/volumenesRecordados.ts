// The volume a user set for each person, remembered by that person's name within the group (the
// group's server address) across calls and restarts, in the profile's storage. Stored as pairs,
// so that no name can stand for anything but a name; the most recently set last, and only the
// latest ones per group are kept. Never fails: unavailable storage or unreadable text remembers
// nothing.
import { guardarJson, leerJson } from './almacen';

export const CLAVE_VOLUMENES = 'moltrex.volumenes';
export const VOLUMENES_POR_GRUPO = 200;

export type Volumenes = Map<string, number>;

const valido = (volumen: unknown): volumen is number =>
  typeof volumen === 'number' && Number.isFinite(volumen) && volumen >= 0 && volumen <= 1;

function leerTodo(): Map<string, Volumenes> {
  const todo = new Map<string, Volumenes>();
  const guardado = leerJson(CLAVE_VOLUMENES);
  if (!Array.isArray(guardado)) return todo;
  for (const entrada of guardado) {
    if (!Array.isArray(entrada) || typeof entrada[0] !== 'string' || !Array.isArray(entrada[1])) continue;
    const volumenes: Volumenes = new Map();
    for (const par of entrada[1]) {
      if (Array.isArray(par) && typeof par[0] === 'string' && valido(par[1])) volumenes.set(par[0], par[1]);
    }
    todo.set(entrada[0], volumenes);
  }
  return todo;
}

/** The remembered volumes of the group `grupo`, by name. */
export function volumenesDelGrupo(grupo: string): Volumenes {
  return leerTodo().get(grupo) ?? new Map();
}

/** Remembers `volumen` (0..1) for `nombre` in `grupo`; a storage that refuses it changes nothing. */
export function recordarVolumen(grupo: string, nombre: string, volumen: number): void {
  if (!valido(volumen)) return;
  const todo = leerTodo();
  const volumenes = todo.get(grupo) ?? new Map<string, number>();
  volumenes.delete(nombre);
  volumenes.set(nombre, volumen);
  for (const viejo of volumenes.keys()) {
    if (volumenes.size <= VOLUMENES_POR_GRUPO) break;
    volumenes.delete(viejo);
  }
  todo.set(grupo, volumenes);
  guardarJson(
    CLAVE_VOLUMENES,
    [...todo].map(([g, v]) => [g, [...v]]),
  );
}
