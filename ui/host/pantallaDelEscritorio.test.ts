import { describe, expect, it } from 'vitest';
import { leerAvisoDePantalla } from './pantallaDelEscritorio';

describe("the host's notices of a desktop share", () => {
  it.each<[string, unknown, unknown]>([
    [
      'ready, on the loopback channel',
      { estado: 'lista', direccion: 'ws://127.0.0.1:4000/ab' },
      { estado: 'lista', direccion: 'ws://127.0.0.1:4000/ab' },
    ],
    ['ready anywhere else is not taken', { estado: 'lista', direccion: 'ws://ejemplo.net:4000/ab' }, null],
    ['cancelled', { estado: 'cancelada', extra: 1 }, { estado: 'cancelada' }],
    ['failed, with its sentence', { estado: 'fallo', mensaje: 'No.' }, { estado: 'fallo', mensaje: 'No.' }],
    ['failed without one', { estado: 'fallo' }, null],
    ['something else', 'lista', null],
  ])('%s', (_caso, carga, aviso) => {
    expect(leerAvisoDePantalla(carga)).toEqual(aviso);
  });
});
