// Whether this engine can run the strong noise suppression at all: an audio worklet, WebAssembly
// with SIMD (the model ships in its SIMD build only) and gzip streams. Whether the page's policy
// lets the model compile is known only by trying: `probarSupresionFuerte`.

// The smallest module that uses SIMD: i8x16.splat of i32.const 0, then i8x16.popcnt (final SIMD).
const SONDA_SIMD = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

export interface EntornoDeAudio {
  AudioWorkletNode?: unknown;
  DecompressionStream?: unknown;
  WebAssembly?: { validate(bytes: BufferSource): boolean };
}

export function admiteSupresionFuerte(entorno: EntornoDeAudio = globalThis as EntornoDeAudio): boolean {
  if (typeof entorno.AudioWorkletNode !== 'function') return false;
  if (typeof entorno.DecompressionStream !== 'function') return false;
  const wasm = entorno.WebAssembly;
  if (!wasm || typeof wasm.validate !== 'function') return false;
  try {
    return wasm.validate(SONDA_SIMD);
  } catch {
    return false;
  }
}

// The processor and the model's bytes, in a script of their own that the page loads on first use
// (about 160 kB, against the page's main script's budget otherwise).
export function cargarSupresionFuerte(): Promise<typeof import('./supresion')> {
  return import('./supresion');
}

// Loads the processor's script and compiles the model (once per page): true when the engine and
// the page's policy allow it.
export async function probarSupresionFuerte(): Promise<boolean> {
  if (!admiteSupresionFuerte()) return false;
  try {
    const { moduloDelModelo } = await cargarSupresionFuerte();
    await moduloDelModelo();
    return true;
  } catch {
    return false;
  }
}
