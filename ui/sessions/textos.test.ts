import { describe, expect, it, vi } from 'vitest';
import { acompanantes, textoDeError } from './textos';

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

describe('textoDeError', () => {
  // The sentences themselves are textoDeFallo's; this is the notice's way to them.
  it.each<[string, unknown, string]>([
    ['a known failure reads in Spanish', new DOMException('Requested device not found', 'NotFoundError'), 'No hay ningún micrófono conectado. Conecta uno y vuelve a intentarlo.'],
    ['an error gives its message', new Error('La URL de LiveKit no es válida.'), 'La URL de LiveKit no es válida.'],
    ['a thrown text', 'caído', 'caído'],
  ])('%s', (_caso, fallo, texto) => {
    vi.spyOn(console, 'warn').mockImplementationOnce(() => undefined);
    expect(textoDeError(fallo)).toBe(texto);
  });
});
