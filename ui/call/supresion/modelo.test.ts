import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { bytesDelModelo, moduloDelModelo } from './modelo';
import { VERSION_DEL_PAQUETE } from './modelo.generado';

const paquete = join(__dirname, '..', '..', 'node_modules', '@sapphi-red', 'web-noise-suppressor');

describe('los bytes del modelo que lleva la página', () => {
  // A package upgrade without `node call/supresion/generarModelo.mjs` fails here.
  it.each([
    ['la versión', () => VERSION_DEL_PAQUETE, () => JSON.parse(readFileSync(join(paquete, 'package.json'), 'utf8')).version],
    ['los bytes', async () => Buffer.from(await bytesDelModelo()), () => readFileSync(join(paquete, 'dist', 'rnnoise_simd.wasm'))],
  ])('son los del paquete instalado: %s', async (_que, llevados, instalados) => {
    expect(await llevados()).toEqual(instalados());
  });

  it('compilan una vez por página y exportan lo que el worklet usa', async () => {
    const modulo = await moduloDelModelo();
    expect(await moduloDelModelo()).toBe(modulo);
    const exportados = WebAssembly.Module.exports(modulo).map((e) => e.name);
    for (const nombre of [
      'memory',
      'rnnoise_create',
      'rnnoise_process_frame',
      'rnnoise_destroy',
      'malloc',
      'free',
      '__wasm_call_ctors',
      'emscripten_stack_init',
    ]) {
      expect(exportados).toContain(nombre);
    }
    expect(
      WebAssembly.Module.imports(modulo)
        .map((i) => `${i.module}.${i.name}`)
        .sort(),
    ).toEqual(['env.__assert_fail', 'env.emscripten_memcpy_big', 'env.emscripten_resize_heap']);
  });
});
