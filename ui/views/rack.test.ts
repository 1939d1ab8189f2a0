import { describe, expect, it } from 'vitest';
import { codigoDeCanal, ordenarParticipantes } from './rack';
import { persona as conIdentidad } from './personaDePrueba';

const persona = (nombre: string, esLocal = false, identidad = nombre) => conIdentidad(identidad, nombre, esLocal);

describe('ordenarParticipantes', () => {
  it('puts the local one first and the rest in Spanish order, Ñ after N', () => {
    const orden = ordenarParticipantes([persona('Zoe'), persona('Ñoño'), persona('Marta', true), persona('Nuria'), persona('álvaro')]);
    expect(orden.map((p) => p.nombre)).toEqual(['Marta', 'álvaro', 'Nuria', 'Ñoño', 'Zoe']);
  });

  it('keeps equal names in the snapshot’s order and leaves the given list alone', () => {
    const dada = [persona('Bea', false, 'c'), persona('Ana', false, 'b'), persona('Ana', false, 'a')];
    const orden = ordenarParticipantes(dada);
    expect(orden.map((p) => p.identidad)).toEqual(['b', 'a', 'c']);
    expect(dada.map((p) => p.identidad)).toEqual(['c', 'b', 'a']);
  });
});

describe('codigoDeCanal', () => {
  it.each([
    ['sala-x7k2q9', 'X7K2'],
    ['equipo-b', 'B'],
    ['abc', 'ABC'],
    ['', '··'],
    ['a-', '··'],
    ['uno-dos-tres', 'TRES'],
  ])('%j gives %s', (sala, codigo) => {
    expect(codigoDeCanal(sala)).toBe(codigo);
  });
});
