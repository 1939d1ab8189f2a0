// WAV files for the engines' fake microphone (16-bit mono PCM at 48 kHz), which plays them in a
// loop: a file should end where it can start again without a click.
import { writeFileSync } from 'node:fs';

export const TASA_DE_MUESTREO = 48000;

// Writes `muestras` (values from -1 to 1, clipped) to `ruta`.
export function escribirWav(ruta, muestras) {
  const bytes = muestras.length * 2;
  const wav = Buffer.alloc(44 + bytes);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + bytes, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(TASA_DE_MUESTREO, 24);
  wav.writeUInt32LE(TASA_DE_MUESTREO * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(bytes, 40);
  muestras.forEach((x, i) => wav.writeInt16LE(Math.round(Math.max(-1, Math.min(1, x)) * 32767), 44 + i * 2));
  writeFileSync(ruta, wav);
}

// `segundos` of a sine of `hz` whose level (its peak, 0..1) is `pico(t)` at `t` seconds; a whole
// number of cycles and a level that starts and ends alike make a clean loop.
export function seno(segundos, hz, pico) {
  const muestras = new Float32Array(Math.round(segundos * TASA_DE_MUESTREO));
  for (let i = 0; i < muestras.length; i++) {
    const t = i / TASA_DE_MUESTREO;
    muestras[i] = pico(t) * Math.sin(2 * Math.PI * hz * t);
  }
  return muestras;
}
