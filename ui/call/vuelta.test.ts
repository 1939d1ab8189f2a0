import { describe, expect, it } from 'vitest';
import { esperaDeVuelta, PLAZO_DEL_CLIENTE_MS, politicaDelCliente } from './vuelta';

const azarFijo = (valor: number) => () => valor;

describe('waits of a call coming back', () => {
  it.each([
    // intento, least, most
    [0, 350, 650],
    [1, 700, 1300],
    [2, 1400, 2600],
    [3, 2100, 3900],
    [12, 2100, 3900],
  ])('a new join number %i waits between %i and %i ms', (intento, menos, mas) => {
    expect(esperaDeVuelta(intento, azarFijo(0))).toBe(menos);
    expect(esperaDeVuelta(intento, azarFijo(0.9999))).toBeLessThanOrEqual(mas);
    expect(esperaDeVuelta(intento, azarFijo(0.9999))).toBeGreaterThan(mas - 2);
  });

  it("the client's own resumption retries quickly, up to two seconds apart, then gives way to a new join", () => {
    const politica = politicaDelCliente(azarFijo(0.5));
    expect([0, 1, 2, 3, 4, 9].map((retryCount) => politica.nextRetryDelayInMs({ retryCount, elapsedMs: 1000 }))).toEqual([
      250, 500, 1000, 2000, 2000, 2000,
    ]);
    expect(politica.nextRetryDelayInMs({ retryCount: 3, elapsedMs: PLAZO_DEL_CLIENTE_MS })).toBeNull();
  });
});
