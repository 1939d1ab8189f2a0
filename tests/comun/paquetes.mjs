// The Node packages the suites use live where scripts/instalar.sh installs them, beside the code
// that ships or tests with them: ui/node_modules (playwright-core, vite, esbuild) and
// server/e2e/node_modules (@livekit/rtc-node). Node looks for a bare name only from the importing
// file's own folder upwards, so a helper under tests/ imports them by path, through these.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { raiz } from './ayudas.mjs';

// The module's entry point for import, as its package.json gives it.
function entradaDeImport(dato) {
  if (typeof dato === 'string') return dato;
  if (dato && typeof dato === 'object') return entradaDeImport(dato.import ?? dato.default ?? dato['.']);
  return undefined;
}

// Imports the package `paquete` installed under `carpeta` (a folder of the repository with its
// own package.json and node_modules).
export async function paqueteDe(carpeta, paquete) {
  const dir = join(raiz, carpeta, 'node_modules', paquete);
  const datos = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const entrada = entradaDeImport(datos.exports) ?? datos.module ?? datos.main ?? 'index.js';
  return import(pathToFileURL(join(dir, entrada)).href);
}

export const deLaUi = (paquete) => paqueteDe('ui', paquete);
export const deLasPruebasDelServicio = (paquete) => paqueteDe(join('server', 'e2e'), paquete);
