// The noise model's compiled WebAssembly module, from the bytes the page carries (the host's
// engine cannot fetch them from the app's own scheme). It reaches the page only with
// supresion.ts, in the script the page loads lazily.
import { BYTES_DEL_MODELO, MODELO_GZIP_BASE64 } from './modelo.generado';

// The model's bytes as the package ships them.
export async function bytesDelModelo(): Promise<ArrayBuffer> {
  const binario = atob(MODELO_GZIP_BASE64);
  const comprimido = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) comprimido[i] = binario.charCodeAt(i);
  const flujo = new Blob([comprimido]).stream().pipeThrough(new DecompressionStream('gzip'));
  const bytes = await new Response(flujo).arrayBuffer();
  if (bytes.byteLength !== BYTES_DEL_MODELO) {
    throw new Error(`el modelo de ruido tiene ${bytes.byteLength} bytes; se esperaban ${BYTES_DEL_MODELO}`);
  }
  return bytes;
}

let compilado: Promise<WebAssembly.Module> | undefined;

// Compiled once per page; a failure (a policy without 'wasm-unsafe-eval', an engine without
// SIMD) is given to every caller and tried again on the next call.
export function moduloDelModelo(): Promise<WebAssembly.Module> {
  if (!compilado) {
    compilado = bytesDelModelo().then((bytes) => WebAssembly.compile(bytes));
    compilado.catch(() => {
      compilado = undefined;
    });
  }
  return compilado;
}
