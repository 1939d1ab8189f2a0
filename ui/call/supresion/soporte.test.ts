import { describe, expect, it } from 'vitest';
import { admiteSupresionFuerte, type EntornoDeAudio } from './soporte';

class Funcion {}
const conSimd = { validate: (bytes: BufferSource) => WebAssembly.validate(bytes) };
const sinSimd = { validate: () => false };

describe('admiteSupresionFuerte', () => {
  it.each<[string, EntornoDeAudio, boolean]>([
    ['todo', { AudioWorkletNode: Funcion, DecompressionStream: Funcion, WebAssembly: conSimd }, true],
    ['sin worklet de audio', { DecompressionStream: Funcion, WebAssembly: conSimd }, false],
    ['sin flujos gzip', { AudioWorkletNode: Funcion, WebAssembly: conSimd }, false],
    ['sin WebAssembly', { AudioWorkletNode: Funcion, DecompressionStream: Funcion }, false],
    ['WebAssembly sin SIMD', { AudioWorkletNode: Funcion, DecompressionStream: Funcion, WebAssembly: sinSimd }, false],
    [
      'WebAssembly que falla al validar',
      {
        AudioWorkletNode: Funcion,
        DecompressionStream: Funcion,
        WebAssembly: {
          validate: () => {
            throw new Error('no');
          },
        },
      },
      false,
    ],
  ])('%s → %s', (_caso, entorno, esperado) => {
    expect(admiteSupresionFuerte(entorno)).toBe(esperado);
  });
});
