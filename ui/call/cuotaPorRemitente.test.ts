import { describe, expect, it } from 'vitest';
import { CuotaPorRemitente } from './cuotaPorRemitente';

// Admits items at the given moments (ms) and gives which passed, as a string of 1 and 0.
function admitidos(momentos: number[], remitentes: string[] = momentos.map(() => 'eva')) {
  let t = 0;
  const cuota = new CuotaPorRemitente({ rafaga: 3, porSegundo: 2 }, () => t);
  return momentos.map((m, i) => ((t = m), cuota.admite(remitentes[i]!) ? '1' : '0')).join('');
}

describe('CuotaPorRemitente', () => {
  it.each<[string, number[], string]>([
    ['a burst: as many as the bucket holds', [0, 0, 0, 0, 0, 1], '111000'],
    ['at the rate it refills: every one', [0, 500, 1000, 1500, 2000, 2500, 3000], '1111111'],
    [
      'faster than the rate: what the burst covers, then nothing while it lasts',
      [0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700],
      '1111110000',
    ],
    ['after a quiet spell: a full bucket, never more', [0, 0, 0, 60000, 60000, 60000, 60000], '1111110'],
    [
      'a flood keeps it out: asking does not refill it',
      [0, 0, 0, ...Array.from({ length: 40 }, (_, i) => 10 * (i + 1)), 500],
      `111${'0'.repeat(40)}0`,
    ],
    ['after a flood, quiet long enough to pay its debt: in again', [0, 0, 0, 0, 0, 0, 1900, 4000], '11100001'],
  ])('%s', (_caso, momentos, esperado) => {
    expect(admitidos(momentos)).toBe(esperado);
  });

  it('counts each sender on its own', () => {
    expect(admitidos([0, 0, 0, 0, 0, 0, 0], ['eva', 'eva', 'eva', 'eva', 'beto', 'beto', 'eva'])).toBe('1110110');
  });
});
