import { describe, expect, it } from 'vitest';
import { fotosQueSobran } from './presupuestoDeFotos';

describe('fotosQueSobran', () => {
  const fotos = (...bytes: number[]) => bytes.map((b, id) => ({ id, bytes: b }));
  it.each<[string, number[], number, number[]]>([
    ['none, nothing to let go', [], 10, []],
    ['all within the budget', [3, 3, 4], 10, []],
    ['one byte over: the oldest goes', [3, 3, 5], 10, [0]],
    ['as many of the oldest as it takes', [4, 4, 4, 9], 10, [0, 1, 2]],
    ['a newest photo larger than the budget is kept alone', [1, 2, 30], 10, [0, 1]],
    ['a single photo over the budget is kept', [30], 10, []],
    ['the oldest go even when a later one is larger', [1, 8, 2, 2], 10, [0, 1]],
  ])('%s', (_caso, bytes, presupuesto, sobran) => {
    expect(fotosQueSobran(fotos(...bytes), presupuesto)).toEqual(sobran);
  });
});
