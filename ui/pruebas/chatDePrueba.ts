// The chat exchange as a view test drives it: listeners it can call as if items arrived, the
// local name "Ana", and sends that succeed until a test says otherwise. Use it with
// vi.mock('../call/chat', async (original) => (await import('../pruebas/chatDePrueba')).chatFalso(await original())).
import { vi } from 'vitest';
import type * as Chat from '../call/chat';
import type { OyenteDeFotos, OyenteDeTextos } from '../call/chat';

const textos = new Set<OyenteDeTextos>();
const fotos = new Set<OyenteDeFotos>();

export const mandarTexto = vi.fn<typeof Chat.mandarTexto>(async () => undefined);
export const mandarFoto = vi.fn<typeof Chat.mandarFoto>(async () => undefined);

export function chatFalso(real: typeof Chat): typeof Chat {
  return {
    ...real,
    suscribirTextos: (oyente) => {
      textos.add(oyente);
      return () => textos.delete(oyente);
    },
    suscribirFotos: (oyente) => {
      fotos.add(oyente);
      return () => fotos.delete(oyente);
    },
    nombrePropio: () => 'Ana',
    mandarTexto,
    mandarFoto,
  };
}

// An item arriving from `autor`.
export const llega = (autor: string, texto: string) => textos.forEach((o) => o(autor, texto));
export const llegaFoto = (autor: string) => fotos.forEach((o) => o(autor, new Blob(['x'], { type: 'image/png' })));

// How many listeners are subscribed now.
export const suscritos = () => textos.size + fotos.size;

export const imagen = (nombre = 'captura.png', tipo = 'image/png') => new File(['png'], nombre, { type: tipo });
