import { describe, expect, it, vi } from 'vitest';
import { cargarLlamada, LLAMADA_NO_DISPONIBLE, type MotorDeLlamada } from './cargaDeLlamada';
import { textoDeFallo } from '../fallos/textoDeFallo';

describe('cargarLlamada', () => {
  it('gives the call engine its loader gives', async () => {
    const motor = { conectar: vi.fn() } as unknown as MotorDeLlamada;
    await expect(cargarLlamada(async () => motor)).resolves.toBe(motor);
  });

  // What engines throw for a script that did not arrive: never read as the channel service's
  // silence, which is what a bare TypeError about fetching would say.
  it.each([
    new TypeError('Failed to fetch dynamically imported module: moltrex://app/assets/llamada-x.js'),
    new TypeError('error loading dynamically imported module'),
    new SyntaxError('Unexpected token <'),
  ])('fails with its own sentence when the script cannot be loaded (%s)', async (fallo) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const carga = cargarLlamada(() => Promise.reject(fallo));
    await expect(carga).rejects.toThrow(LLAMADA_NO_DISPONIBLE);
    expect(textoDeFallo(await carga.catch((e: unknown) => e))).toBe(LLAMADA_NO_DISPONIBLE);
  });
});
