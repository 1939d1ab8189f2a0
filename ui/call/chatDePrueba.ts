// The chat exchange as a view test drives it: listeners it can call as if items arrived, the
// local name "Ana", and sends that succeed until a test says otherwise. Use it with
// vi.mock('./chat', async (original) => (await import('./chatDePrueba')).chatFalso(await original())).
import { vi } from 'vitest';
import type * as Chat from './chat';
import type { FotoRecibida, OyenteDeDescartes, OyenteDeFotos, OyenteDeTextos } from './chat';

const textos = new Set<OyenteDeTextos>();
const fotos = new Set<OyenteDeFotos>();
const descartes = new Set<OyenteDeDescartes>();

export const mandarTexto = vi.fn<typeof Chat.mandarTexto>(async () => undefined);
export const mandarFoto = vi.fn<typeof Chat.mandarFoto>(async () => undefined);

function anotar<T>(conjunto: Set<T>, oyente: T): () => void {
  conjunto.add(oyente);
  return () => conjunto.delete(oyente);
}

export function chatFalso(real: typeof Chat): typeof Chat {
  return {
    ...real,
    suscribirTextos: (oyente) => anotar(textos, oyente),
    suscribirFotos: (oyente) => anotar(fotos, oyente),
    suscribirDescartes: (oyente) => anotar(descartes, oyente),
    nombrePropio: () => 'Ana',
    mandarTexto,
    mandarFoto,
  };
}

// The first bytes of a PNG of `ancho`×`alto`: enough for the exchange's judgement.
export function cabeceraPng(ancho = 320, alto = 200): Uint8Array {
  const bytes = new Uint8Array(33);
  const vista = new DataView(bytes.buffer);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  vista.setUint32(16, ancho);
  vista.setUint32(20, alto);
  return bytes;
}

// Items arriving from `autor`, to everyone unless `destinos` says how many it went to.
export const llega = (autor: string, texto: string, { recortado = false, destinos = 0 } = {}) =>
  textos.forEach((o) => o({ autor, texto, recortado, destinos }));
export const llegaFoto = (autor: string, destinos = 0) =>
  llegaLaFoto({
    autor,
    destinos,
    tipo: 'imagen',
    imagen: new Blob([cabeceraPng() as BlobPart], { type: 'image/png' }),
    ancho: 320,
    alto: 200,
  });
export const llegaLaFoto = (foto: FotoRecibida) => fotos.forEach((o) => o(foto));
export const llegaDescarte = (autor: string) => descartes.forEach((o) => o(autor));

// How many listeners are subscribed now.
export const suscritos = () => textos.size + fotos.size + descartes.size;

// A PNG file (its header) or, with another type, a file of that type with other bytes.
export const imagen = (nombre = 'captura.png', tipo = 'image/png') =>
  new File([tipo === 'image/png' ? (cabeceraPng() as BlobPart) : 'png'], nombre, { type: tipo });
