import { beforeEach, describe, expect, it } from 'vitest';
import { CLAVE_CONFIGURACION, configuracionPorDefecto, guardarConfiguracion } from './configuracion';
import { CLAVE_VOZ, cargarVoz, guardarVoz, normalizarVoz, problemasDeVoz, vozPorDefecto } from './voz';

describe('normalizarVoz', () => {
  it.each([
    ['nothing stored: the browser suppression', undefined, undefined, { ...vozPorDefecto(), supresion: 'navegador' }],
    ['old record with the switch on', undefined, { supresionRuido: true }, { ...vozPorDefecto(), supresion: 'navegador' }],
    ['old record with the switch off', undefined, { supresionRuido: false }, { ...vozPorDefecto(), supresion: 'ninguna' }],
    [
      'a stored choice wins over the old switch',
      { supresion: 'fuerte' },
      { supresionRuido: false },
      { ...vozPorDefecto(), supresion: 'fuerte' },
    ],
    [
      'every member valid',
      { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: 0, umbral: 0.4, avisosDeEntrada: false, avisosDePulsar: true, supresion: 'ninguna' },
      undefined,
      { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: 0, umbral: 0.4, avisosDeEntrada: false, avisosDePulsar: true, supresion: 'ninguna' },
    ],
    ['tail at its top', { colaMs: 1000 }, undefined, { ...vozPorDefecto(), colaMs: 1000 }],
    [
      'wrong types and out of range fall back one by one',
      { modo: 'gritar', atajoHablar: 5, colaMs: 1001, umbral: 0, avisosDeEntrada: 'no', avisosDePulsar: null, supresion: 'total' },
      undefined,
      vozPorDefecto(),
    ],
    ['negative or fractional tail', { colaMs: -1, umbral: 1.5 }, undefined, vozPorDefecto()],
    ['fractional tail', { colaMs: 12.5 }, undefined, vozPorDefecto()],
    ['not an object', 'pulsar', undefined, vozPorDefecto()],
  ] as const)('%s', (_caso, valor, anterior, esperado) => {
    expect(normalizarVoz(valor, anterior)).toEqual(esperado);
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
    expect(cargarVoz().supresion).toBe('ninguna');
    guardarVoz({ ...vozPorDefecto(), modo: 'pulsar', atajoHablar: 'Space', colaMs: 400 });
    expect(localStorage.getItem(CLAVE_CONFIGURACION)).toBe(registro);
    expect(cargarVoz()).toEqual({ ...vozPorDefecto(), modo: 'pulsar', atajoHablar: 'Space', colaMs: 400 });
  });

  it.each([['{'], ['null'], ['[]'], ['"pulsar"']])('unreadable %s gives the defaults', (texto) => {
    localStorage.setItem(CLAVE_VOZ, texto);
    expect(cargarVoz()).toEqual(vozPorDefecto());
  });
});

describe('problemasDeVoz', () => {
  it.each([
    ['siempre', '', []],
    ['pulsar', 'KeyV', []],
    ['pulsar', '', ['Elige una tecla para hablar.']],
  ] as const)('%s with key %j', (modo, atajoHablar, esperado) => {
    expect(problemasDeVoz({ ...vozPorDefecto(), modo, atajoHablar })).toEqual(esperado);
  });
});
