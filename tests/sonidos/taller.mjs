// What the fixture makers share: where the fixtures go, their format (48 kHz mono 16-bit), sox,
// and a scratch folder for the steps in between.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const aqui = dirname(fileURLToPath(import.meta.url));
export const FRECUENCIA = 48000;
export const COMUN = ['-r', String(FRECUENCIA), '-c', '1', '-b', '16'];

// sox's effects that cut the silence off both ends of a recording.
export const SIN_SILENCIO_A_LOS_LADOS = ['silence', '1', '0.01', '0.5%', 'reverse', 'silence', '1', '0.01', '0.5%', 'reverse'];

export const sox = (...argumentos) => execFileSync('sox', argumentos, { stdio: ['ignore', 'ignore', 'inherit'] });

// Runs `hacer` with a function that names a file in a scratch folder, removed afterwards.
export function enCarpetaTemporal(hacer) {
  const tmp = mkdtempSync(join(tmpdir(), 'sonidos-'));
  try {
    hacer((nombre) => join(tmp, nombre));
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
}
