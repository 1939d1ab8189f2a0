import { describe, expect, it } from 'vitest';
import { acompanantes } from './textos';

describe('acompanantes', () => {
  it.each<[string, string, string[], string]>([
    ['host alone', 'Ana', ['Ana'], 'está solo'],
    ['host and two more, in their order', 'Ana', ['Ana', 'Beto', 'Carla'], 'con Beto · Carla'],
    ['host listed after the others', 'Ana', ['Beto', 'Ana'], 'con Beto'],
    ['every copy of the host name goes', 'Ana', ['Ana', 'Beto', 'Ana'], 'con Beto'],
    ['only copies of the host name', 'Ana', ['Ana', 'Ana'], 'está solo'],
    ['host not among the people', 'Ana', ['Beto', 'Carla'], 'con Beto · Carla'],
    ['names compared exactly', 'Ana', ['ana', 'Ana '], 'con ana · Ana '],
  ])('%s', (_caso, anfitrion, personas, texto) => {
    expect(acompanantes({ sala: 'sala-1', anfitrion, personas })).toBe(texto);
  });
});
