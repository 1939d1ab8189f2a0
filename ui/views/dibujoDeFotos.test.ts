import { describe, expect, it } from 'vitest';
import { medidaQueCabe } from './dibujoDeFotos';

describe('medidaQueCabe', () => {
  it.each<[string, [number, number], [number, number], [number, number]]>([
    ['smaller than the box: its own size', [320, 180], [720, 188], [320, 180]],
    ['too high: scaled to the height', [1300, 1300], [720, 188], [188, 188]],
    ['too wide: scaled to the width', [7680, 1000], [720, 188], [720, 94]],
    ['too wide and too high: scaled to the tighter', [7680, 2160], [720, 188], [668, 188]],
    ['at the pixel budget, on a screen of two pixels a point', [4096, 4096], [1440, 376], [376, 376]],
    ['a thread of a picture: never under a pixel', [100000, 1], [720, 188], [720, 1]],
  ])('%s', (_caso, [ancho, alto], [cajaAncho, cajaAlto], esperado) => {
    const { ancho: a, alto: b } = medidaQueCabe({ ancho, alto }, { ancho: cajaAncho, alto: cajaAlto });
    expect([a, b]).toEqual(esperado);
  });
});
