import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLAVE_VOLUMENES, recordarVolumen, VOLUMENES_POR_GRUPO, volumenesDelGrupo } from './volumenesRecordados';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('remembered volumes', () => {
  it('keeps each group apart, the latest value per name, and names that look like anything else', () => {
    recordarVolumen('voz.ejemplo.org', 'Beto', 0.3);
    recordarVolumen('voz.ejemplo.org', '__proto__', 0.2);
    recordarVolumen('otro.ejemplo.org', 'Beto', 0.9);
    recordarVolumen('voz.ejemplo.org', 'Beto', 0.5);
    expect([...volumenesDelGrupo('voz.ejemplo.org')]).toEqual([
      ['__proto__', 0.2],
      ['Beto', 0.5],
    ]);
    expect([...volumenesDelGrupo('otro.ejemplo.org')]).toEqual([['Beto', 0.9]]);
    expect(volumenesDelGrupo('nadie.ejemplo.org').size).toBe(0);
  });

  it('keeps only the latest names of a group', () => {
    for (let i = 0; i <= VOLUMENES_POR_GRUPO; i++) recordarVolumen('g', `p${i}`, 0.5);
    const volumenes = volumenesDelGrupo('g');
    expect(volumenes.size).toBe(VOLUMENES_POR_GRUPO);
    expect(volumenes.has('p0')).toBe(false);
    expect(volumenes.has(`p${VOLUMENES_POR_GRUPO}`)).toBe(true);
  });

  it.each<[string, string]>([
    ['text that is not JSON', '{'],
    ['another shape', '{"g":{"Beto":0.3}}'],
    ['bad entries among good ones', '[["g",[["Beto",0.3],["Ida",7],["Leo","0.2"],[1,0.5],"x"]],["h",5],null]'],
  ])('reads %s as what it can: the rest is forgotten', (_caso, texto) => {
    localStorage.setItem(CLAVE_VOLUMENES, texto);
    const esperado = texto.startsWith('[') ? [['Beto', 0.3]] : [];
    expect([...volumenesDelGrupo('g')]).toEqual(esperado);
    recordarVolumen('g', 'Ana', 0.4);
    expect(volumenesDelGrupo('g').get('Ana')).toBe(0.4);
  });

  it('refuses volumes out of 0..1 and survives a storage that refuses to write', () => {
    recordarVolumen('g', 'Beto', 1.5);
    recordarVolumen('g', 'Beto', Number.NaN);
    expect(volumenesDelGrupo('g').size).toBe(0);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => recordarVolumen('g', 'Beto', 0.5)).not.toThrow();
  });
});
