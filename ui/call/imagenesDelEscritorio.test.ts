import { describe, expect, it } from 'vitest';
import { leerCabecera } from './imagenesDelEscritorio';

function imagen(ancho: number, alto: number, orden: number, relleno = 0): ArrayBuffer {
  const datos = new ArrayBuffer(16 + ancho * alto * 4 + relleno);
  const vista = new DataView(datos);
  vista.setUint32(0, ancho, true);
  vista.setUint32(4, alto, true);
  vista.setUint32(8, orden, true);
  return datos;
}

describe("the host's frames", () => {
  it.each<[string, ArrayBuffer, unknown]>([
    ['BGRX', imagen(3, 2, 0), { ancho: 3, alto: 2, orden: 'BGRX' }],
    ['RGBA', imagen(1280, 720, 3), { ancho: 1280, alto: 720, orden: 'RGBA' }],
    ['an unknown order', imagen(3, 2, 4), null],
    ['rows that do not fill it', imagen(3, 2, 0, 4), null],
    ['no width', imagen(0, 2, 0), null],
    ['shorter than its header', new ArrayBuffer(15), null],
  ])('%s', (_caso, datos, cabecera) => {
    expect(leerCabecera(datos)).toEqual(cabecera);
  });
});
