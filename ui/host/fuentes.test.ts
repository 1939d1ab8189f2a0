import { describe, expect, it } from 'vitest';
import { leerFuentes } from './fuentes';

describe('leerFuentes', () => {
  it.each<[string, unknown, unknown]>([
    [
      'a list, extra members dropped, titles kept as they came',
      { fuentes: [{ tipo: 'ventana', fila: 3, nombre: '<img src=x onerror=alert(1)>', id: 9 }] },
      [{ tipo: 'ventana', fila: 3, nombre: '<img src=x onerror=alert(1)>' }],
    ],
    ['an empty list', { fuentes: [] }, []],
    ['no list', {}, null],
    ['not an object', 'fuentes', null],
    ['an unknown kind', { fuentes: [{ tipo: 'pestaña', fila: 0, nombre: 'x' }] }, null],
    ['a row that is no whole number', { fuentes: [{ tipo: 'pantalla', fila: 0.5, nombre: 'x' }] }, null],
    ['a name that is no text', { fuentes: [{ tipo: 'pantalla', fila: 0, nombre: 7 }] }, null],
  ])('%s', (_caso, carga, esperado) => {
    expect(leerFuentes(carga)).toEqual(esperado);
  });
});
