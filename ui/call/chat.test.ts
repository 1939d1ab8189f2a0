import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  LIMITE_DE_FOTO,
  LIMITE_DE_TEXTO,
  mandarFoto,
  mandarTexto,
  nombreDe,
  SIN_LLAMADA,
  registrarManejadoresDeChat,
  revisarImagen,
  suscribirFotos,
  suscribirTextos,
} from './chat';
import { fijarSalaEnCurso, type Sala } from './salaEnCurso';

type Manejador = (lector: unknown, participante: { identity: string }) => void;

// A room that keeps the handlers registered on it, with Ana (local) and Beto.
function salaFalsa() {
  const manejadores = new Map<string, Manejador>();
  const sala = {
    localParticipant: { identity: 'id-ana', name: 'Ana' },
    remoteParticipants: new Map([
      ['id-beto', { identity: 'id-beto', name: 'Beto' }],
      ['id-sin-nombre', { identity: 'id-sin-nombre', name: '' }],
    ]),
    registerTextStreamHandler: (tema: string, m: Manejador) => manejadores.set(`texto:${tema}`, m),
    registerByteStreamHandler: (tema: string, m: Manejador) => manejadores.set(`bytes:${tema}`, m),
  };
  return { sala, manejadores };
}

// A stream reader: its parts one by one, then the end, or a break when `rota`. `leidas` counts
// the parts taken; `cancelada` says whether the reader stopped it early.
function lector<T>(partes: T[], info: { size?: number; mimeType?: string }, { rota = false } = {}) {
  const estado = { leidas: 0, cancelada: false };
  const iterable = {
    info,
    async *[Symbol.asyncIterator]() {
      let terminada = false;
      try {
        for (const parte of partes) {
          estado.leidas++;
          yield parte;
        }
        if (rota) throw new Error('se cortó');
        terminada = true;
      } finally {
        if (!terminada) estado.cancelada = !rota;
      }
    },
  };
  return { iterable, estado };
}

// A chunk that says it is `n` bytes long, without taking the memory.
const trozoDe = (n: number) => ({ byteLength: n }) as Uint8Array;
const bytes = (texto: string) => new TextEncoder().encode(texto);

const esperarVuelta = () => new Promise((r) => setTimeout(r, 0));

describe('the chat exchange', () => {
  let manejadores: Map<string, Manejador>;
  let textos: [string, string][];
  let fotos: [string, Blob][];
  let quitar: (() => void)[];

  beforeEach(() => {
    const falsa = salaFalsa();
    manejadores = falsa.manejadores;
    registrarManejadoresDeChat(falsa.sala as unknown as Sala);
    fijarSalaEnCurso(falsa.sala as unknown as Sala);
    textos = [];
    fotos = [];
    quitar = [suscribirTextos((a, t) => textos.push([a, t])), suscribirFotos((a, f) => fotos.push([a, f]))];
  });

  afterEach(() => {
    for (const q of quitar) q();
    fijarSalaEnCurso(null);
  });

  const recibirTexto = async (l: unknown, identity: string) => {
    manejadores.get('texto:chat')!(l, { identity });
    await esperarVuelta();
  };
  const recibirFoto = async (l: unknown, identity: string) => {
    manejadores.get('bytes:fotos')!(l, { identity });
    await esperarVuelta();
  };

  it('delivers a whole text and a whole image under the sender\'s name', async () => {
    await recibirTexto(lector(['ho', 'la'], { size: 4 }).iterable, 'id-beto');
    const png = [bytes('PNG'), bytes('resto')];
    await recibirFoto(lector(png, { size: 8, mimeType: 'image/png' }).iterable, 'id-sin-nombre');
    expect(textos).toEqual([['Beto', 'hola']]);
    expect(fotos.map(([a, f]) => [a, f.type, f.size])).toEqual([['id-sin-nombre', 'image/png', 8]]);
    expect(new Uint8Array(await fotos[0]![1].arrayBuffer())).toEqual(bytes('PNGresto'));
  });

  it.each<[string, () => ReturnType<typeof lector<Uint8Array>>, boolean]>([
    ['announced above the bound: cancelled at its first chunk', () => lector([trozoDe(10), trozoDe(10)], { size: LIMITE_DE_FOTO + 1 }), true],
    ['growing past the bound: cancelled there', () => lector([trozoDe(LIMITE_DE_FOTO), trozoDe(1), trozoDe(1)], {}), true],
    ['breaking off', () => lector([trozoDe(10)], { size: 20 }, { rota: true }), false],
    ['ending short of what it announced', () => lector([bytes('abc')], { size: 10 }), false],
  ])('delivers no image %s', async (_caso, hacer, cancelada) => {
    const { iterable, estado } = hacer();
    await recibirFoto(iterable, 'id-beto');
    expect(fotos).toEqual([]);
    expect(estado.cancelada).toBe(cancelada);
    if (cancelada) expect(estado.leidas).toBeLessThan(3);
  });

  it('delivers no text past its bound', async () => {
    const { iterable, estado } = lector(['x'.repeat(LIMITE_DE_TEXTO / 3 + 1), 'más'], {});
    await recibirTexto(iterable, 'id-beto');
    expect(textos).toEqual([]);
    expect(estado.cancelada).toBe(true);
  });

  it.each([
    ['id-ana', 'Ana'],
    ['id-beto', 'Beto'],
    ['id-sin-nombre', 'id-sin-nombre'],
    ['id-nadie', 'id-nadie'],
  ])('names %s as %s', (identidad, nombre) => {
    expect(nombreDe(identidad)).toBe(nombre);
  });

  it('names by identity without a room', () => {
    fijarSalaEnCurso(null);
    expect(nombreDe('id-beto')).toBe('id-beto');
  });

  it.each<[string, () => Promise<void>]>([
    ['a text', () => mandarTexto('hola')],
    ['a photo', () => mandarFoto(new File(['x'], 'f.png', { type: 'image/png' }), () => {})],
  ])('fails to send %s without a room', async (_caso, mandar) => {
    fijarSalaEnCurso(null);
    await expect(mandar()).rejects.toThrow(SIN_LLAMADA);
  });

  it.each<[string, string, string]>([
    ['image/png', 'image/png', 'aceptada'],
    ['image/svg+xml', 'image/svg+xml', 'aceptada'],
    ['application/pdf', 'application/pdf', 'no-es-imagen'],
    ['no type', '', 'no-es-imagen'],
    ['"image" without the slash', 'image', 'no-es-imagen'],
  ])('judges a file of %s', (_caso, tipo, veredicto) => {
    expect(revisarImagen(new File(['x'], 'f', { type: tipo })).tipo).toBe(veredicto);
  });
});
