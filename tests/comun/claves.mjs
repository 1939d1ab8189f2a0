// Group keys and the files the token service reads them from, as the server's set-up makes them:
// a key is 32 random bytes in base64url; the keys file holds `<etiqueta> <sha256-hex>` a line,
// owner-only. And the front's secret, in the file scripts/frente.sh and the service share.
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const claveNueva = () => randomBytes(32).toString('base64url');

export const resumen = (clave) => createHash('sha256').update(clave).digest('hex');

// The lines of a keys file for `etiquetadas` (label → key).
export function lineasDeClaves(etiquetadas) {
  return Object.entries(etiquetadas).map(([etiqueta, clave]) => `${etiqueta} ${resumen(clave)}\n`).join('');
}

// Writes the keys file `ruta` anew in place, so that a running service re-reads it.
export function escribirClaves(ruta, etiquetadas) {
  writeFileSync(ruta, `# claves de prueba\n${lineasDeClaves(etiquetadas)}`, { mode: 0o600 });
}

// A keys file of its own in a folder of its own: { archivo, escribir(etiquetadas), borrar() }.
export function archivoDeClaves(etiquetadas) {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-claves-'));
  const archivo = join(dir, 'claves');
  const escribir = (nuevas) => escribirClaves(archivo, nuevas);
  escribir(etiquetadas);
  return { archivo, escribir, borrar: () => rmSync(dir, { recursive: true, force: true }) };
}

// A front's secret as scripts/frente.sh and the service read it, in a file of its own:
// { archivo, secreto, borrar() }.
export function secretoDelFrente() {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-secreto-'));
  const archivo = join(dir, 'frente-secreto');
  const secreto = randomBytes(32).toString('base64url');
  writeFileSync(archivo, `proxy_set_header X-Moltrex-Frente ${secreto};\n`, { mode: 0o600 });
  return { archivo, secreto, borrar: () => rmSync(dir, { recursive: true, force: true }) };
}
