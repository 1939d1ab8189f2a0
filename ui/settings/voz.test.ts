import { beforeEach, describe, expect, it } from 'vitest';
import { CLAVE_CONFIGURACION, configuracionPorDefecto, guardarConfiguracion } from './configuracion';
import { CLAVE_VOZ, cargarVoz, guardarVoz, normalizarVoz, problemasDeVoz, vozPorDefecto } from './voz';

describe('normalizarVoz', () => {
  it.each([
    ['nothing stored, strong supported', undefined, true, undefined, vozPorDefecto(true)],
    ['nothing stored, strong unsupported', undefined, false, undefined, { ...vozPorDefecto(false), supresion: 'navegador' }],
    ['old record with the switch on', undefined, true, { supresionRuido: true }, { ...vozPorDefecto(true), supresion: 'navegador' }],
    ['old record with the switch off', undefined, true, { supresionRuido: false }, { ...vozPorDefecto(true), supresion: 'ninguna' }],
    ['a stored choice wins over the old switch', { supresion: 'fuerte' }, true, { supresionRuido: false }, { ...vozPorDefecto(true), supresion: 'fuerte' }],
    [
      'every member valid',
      { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: 0, umbral: 0.4, avisosDeEntrada: false, avisosDePulsar: true, supresion: 'ninguna' },
      true,
      undefined,
      { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: 0, umbral: 0.4, avisosDeEntrada: false, avisosDePulsar: true, supresion: 'ninguna' },
    ],
    ['tail at its top', { colaMs: 1000 }, true, undefined, { ...vozPorDefecto(true), colaMs: 1000 }],
    [
      'wrong types and out of range fall back one by one',
      { modo: 'gritar', atajoHablar: 5, colaMs: 1001, umbral: 0, avisosDeEntrada: 'no', avisosDePulsar: null, supresion: 'total' },
      true,
      undefined,
      vozPorDefecto(true),
    ],
    ['negative or fractional tail', { colaMs: -1, umbral: 1.5 }, true, undefined, vozPorDefecto(true)],
    ['fractional tail', { colaMs: 12.5 }, true, undefined, vozPorDefecto(true)],
    ['not an object', 'pulsar', true, undefined, vozPorDefecto(true)],
  ] as const)('%s', (_caso, valor, admite, anterior, esperado) => {
    expect(normalizarVoz(valor, admite, anterior)).toEqual(esperado);
  });
});

describe('stored beside the settings record', () => {
  beforeEach(() => localStorage.clear());

  it('keeps the five-member record as it is and reads the old switch when no choice is stored', () => {
    guardarConfiguracion({ ...configuracionPorDefecto(), nombre: 'Ana', supresionRuido: false });
    const registro = localStorage.getItem(CLAVE_CONFIGURACION);
    expect(Object.keys(JSON.parse(registro ?? '{}') as object)).toEqual([
      'nombre',
      'microfonoId',
      'altavozId',
      'supresionRuido',
      'atajoSilenciar',
    ]);
    expect(cargarVoz(true).supresion).toBe('ninguna');
    guardarVoz({ ...vozPorDefecto(true), modo: 'pulsar', atajoHablar: 'Space', colaMs: 400 });
    expect(localStorage.getItem(CLAVE_CONFIGURACION)).toBe(registro);
    expect(cargarVoz(true)).toEqual({ ...vozPorDefecto(true), modo: 'pulsar', atajoHablar: 'Space', colaMs: 400 });
  });

  it.each([['{'], ['null'], ['[]'], ['"pulsar"']])('unreadable %s gives the defaults', (texto) => {
    localStorage.setItem(CLAVE_VOZ, texto);
    expect(cargarVoz(false)).toEqual(vozPorDefecto(false));
  });
});

describe('problemasDeVoz', () => {
  it.each([
    ['siempre', '', []],
    ['pulsar', 'KeyV', []],
    ['pulsar', '', ['Elige una tecla para hablar.']],
  ] as const)('%s with key %j', (modo, atajoHablar, esperado) => {
    expect(problemasDeVoz({ ...vozPorDefecto(true), modo, atajoHablar })).toEqual(esperado);
  });
});
