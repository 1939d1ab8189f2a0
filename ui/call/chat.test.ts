import { EventEmitter } from 'node:events';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cabeceraPng } from './chatDePrueba';
import {
  LARGO_DE_TEXTO,
  LIMITE_DE_FOTO,
  mandarFoto,
  mandarTexto,
  NO_ES_UNA_FOTO_ADMITIDA,
  nombreDe,
  PRESUPUESTO_DE_PIXELES,
  RITMO_DE_FOTOS,
  RITMO_DE_TEXTOS,
  SIN_LLAMADA,
  registrarManejadoresDeChat,
  revisarImagen,
  suscribirDescartes,
  suscribirFotos,
  suscribirTextos,
  type FotoRecibida,
  type TextoRecibido,
} from './chat';
import { destinosDeFlujos } from './destinosDeFlujos';
import { fijarLlamadaEnCurso } from './enCurso';
import type { Llamada } from './llamada';
import type { Sala } from './salaEnCurso';

// The call in progress, as far as the chat reads it: its room.
const fijarSalaEnCurso = (sala: Sala | null) => fijarLlamadaEnCurso(sala && ({ sala } as unknown as Llamada));

type Manejador = (lector: unknown, participante: { identity: string }) => void;

// A room that keeps the handlers registered on it, with Ana (local) and Beto, and an engine that
// hands its packets to the room's extension of destinations, as the client's engine does.
function salaFalsa() {
  const manejadores = new Map<string, Manejador>();
  const motor = new EventEmitter();
  const sala = {
    localParticipant: { identity: 'id-ana', name: 'Ana' },
    remoteParticipants: new Map([
      ['id-beto', { identity: 'id-beto', name: 'Beto' }],
      ['id-sin-nombre', { identity: 'id-sin-nombre', name: '' }],
    ]),
    registerTextStreamHandler: (tema: string, m: Manejador) => manejadores.set(`texto:${tema}`, m),
    registerByteStreamHandler: (tema: string, m: Manejador) => manejadores.set(`bytes:${tema}`, m),
    unregisterTextStreamHandler: (tema: string) => manejadores.delete(`texto:${tema}`),
    unregisterByteStreamHandler: (tema: string) => manejadores.delete(`bytes:${tema}`),
  };
  const extension = destinosDeFlujos.install(sala as never, {} as never) as { onEngineCreated: (m: unknown) => void };
  extension.onEngineCreated(motor);
  return { sala, manejadores, motor };
}

let flujos = 0;

// A stream reader: its parts one by one, then the end, or a break when `rota`. `leidas` counts
// the parts taken; `cancelada` says whether the reader stopped it early, read or not.
function lector<T>(partes: T[], info: { size?: number; mimeType?: string }, { rota = false } = {}) {
  const estado = { leidas: 0, cancelada: false };
  const iterable = {
    info: { id: `flujo-${flujos++}`, ...info },
    [Symbol.asyncIterator]() {
      let terminada = false;
      return {
        async next(): Promise<IteratorResult<T>> {
          if (estado.leidas < partes.length) return { done: false, value: partes[estado.leidas++]! };
          terminada = true;
          if (rota) throw new Error('se cortó');
          return { done: true, value: undefined };
        },
        async return(): Promise<IteratorResult<T>> {
          if (!terminada) estado.cancelada = true;
          return { done: true, value: undefined };
        },
      };
    },
  };
  return { iterable, estado };
}

// A chunk that says it is `n` bytes long, without taking the memory.
const trozoDe = (n: number) => ({ byteLength: n }) as Uint8Array;
const bytes = (texto: string) => new TextEncoder().encode(texto);
const juntos = (...partes: Uint8Array[]) => new Uint8Array(partes.flatMap((p) => [...p]));

const esperarVuelta = () => new Promise((r) => setTimeout(r, 0));

describe('the chat exchange', () => {
  let manejadores: Map<string, Manejador>;
  let motor: EventEmitter;
  let textos: TextoRecibido[];
  let fotos: FotoRecibida[];
  let descartados: string[];
  let quitar: (() => void)[];
  let quitarManejadores: () => void;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['performance'] });
    const falsa = salaFalsa();
    manejadores = falsa.manejadores;
    motor = falsa.motor;
    quitarManejadores = registrarManejadoresDeChat(falsa.sala as unknown as Sala);
    fijarSalaEnCurso(falsa.sala as unknown as Sala);
    textos = [];
    fotos = [];
    descartados = [];
    quitar = [
      suscribirTextos((t) => void textos.push(t)),
      suscribirFotos((f) => void fotos.push(f)),
      suscribirDescartes((a) => void descartados.push(a)),
    ];
  });

  afterEach(() => {
    for (const q of quitar) q();
    fijarSalaEnCurso(null);
    vi.useRealTimers();
  });

  // As the client does: the stream's handler first, then, within the same packet, whatever else
  // listens to the engine; `destinos` are the identities the opening packet was addressed to.
  const recibir = async (tema: string, l: { info: { id: string } }, identity: string, destinos: string[] = []) => {
    manejadores.get(tema)!(l, { identity });
    motor.emit('dataPacketReceived', {
      participantIdentity: identity,
      destinationIdentities: destinos,
      value: { case: 'streamHeader', value: { streamId: l.info.id } },
    });
    await esperarVuelta();
  };
  const recibirTexto = (l: { info: { id: string } }, identity: string, destinos?: string[]) => recibir('texto:chat', l, identity, destinos);
  const recibirFoto = (l: { info: { id: string } }, identity: string, destinos?: string[]) => recibir('bytes:fotos', l, identity, destinos);

  it('once its handlers are removed, the room has none and nothing it was still reading is delivered', async () => {
    const enCamino = lector(['ho', 'la'], { size: 4 });
    manejadores.get('texto:chat')!(enCamino.iterable, { identity: 'id-beto' });
    const foto = lector([cabeceraPng()], { size: cabeceraPng().length });
    manejadores.get('bytes:fotos')!(foto.iterable, { identity: 'id-beto' });
    quitarManejadores();
    quitarManejadores();
    await esperarVuelta();
    expect([textos, fotos]).toEqual([[], []]);
    expect([...manejadores.keys()]).toEqual([]);
  });

  it("delivers a whole text and a whole picture under the sender's name, the picture typed by its bytes", async () => {
    await recibirTexto(lector(['ho', 'la'], { size: 4 }).iterable, 'id-beto');
    const cabecera = cabeceraPng(640, 480);
    const png = [cabecera.subarray(0, 20), juntos(cabecera.subarray(20), bytes('resto'))];
    await recibirFoto(lector(png, { size: cabecera.length + 5, mimeType: 'text/html' }).iterable, 'id-sin-nombre');
    expect(textos).toEqual([{ autor: 'Beto', texto: 'hola', recortado: false, destinos: 0 }]);
    expect(fotos).toEqual([{ autor: 'id-sin-nombre', destinos: 0, tipo: 'imagen', imagen: expect.any(Blob), ancho: 640, alto: 480 }]);
    const { imagen } = fotos[0] as Extract<FotoRecibida, { tipo: 'imagen' }>;
    expect(imagen.type).toBe('image/png');
    expect(new Uint8Array(await imagen.arrayBuffer())).toEqual(juntos(cabecera, bytes('resto')));
  });

  it.each<[string, Uint8Array, Partial<FotoRecibida>]>([
    [
      'the pixel bomb: refused by its header, with its size',
      cabeceraPng(23170, 23170),
      { tipo: 'demasiados-pixeles', ancho: 23170, alto: 23170 },
    ],
    ['one pixel over the budget', cabeceraPng(PRESUPUESTO_DE_PIXELES + 1, 1), { tipo: 'demasiados-pixeles' }],
    ['the budget itself: shown', cabeceraPng(4096, 4096), { tipo: 'imagen', ancho: 4096, alto: 4096 }],
    ['an SVG sent as a PNG', bytes('<svg xmlns="http://www.w3.org/2000/svg"><script>1</script></svg>'), { tipo: 'no-admitida' }],
    ['a GIF', juntos(bytes('GIF89a'), new Uint8Array([10, 0, 10, 0, 0, 0, 0])), { tipo: 'no-admitida' }],
  ])('judges a picture by its header: %s', async (_caso, contenido, esperado) => {
    await recibirFoto(lector([contenido], { size: contenido.length, mimeType: 'image/png' }).iterable, 'id-beto');
    expect(fotos).toEqual([expect.objectContaining({ autor: 'Beto', ...esperado })]);
  });

  it('says whom a text or a picture was addressed to when not everyone', async () => {
    await recibirTexto(lector(['psst'], {}).iterable, 'id-beto', ['id-ana']);
    await recibirTexto(lector(['a todos'], {}).iterable, 'id-beto');
    const png = cabeceraPng();
    await recibirFoto(lector([png], { size: png.length }).iterable, 'id-beto', ['id-ana', 'id-carla']);
    expect(textos.map((t) => [t.texto, t.destinos])).toEqual([
      ['psst', 1],
      ['a todos', 0],
    ]);
    expect(fotos.map((f) => f.destinos)).toEqual([2]);
  });

  it.each<[string, string[], string, boolean]>([
    ['as long as the panel shows: whole', ['x'.repeat(LARGO_DE_TEXTO)], 'x'.repeat(LARGO_DE_TEXTO), false],
    [
      'longer: cut there, the rest never read',
      ['x'.repeat(LARGO_DE_TEXTO - 2), 'yyyy', 'z'.repeat(300_000)],
      `${'x'.repeat(LARGO_DE_TEXTO - 2)}yy`,
      true,
    ],
    [
      'cut inside a pair of surrogates: the pair left out',
      ['x'.repeat(LARGO_DE_TEXTO - 1), '😀', 'más'],
      'x'.repeat(LARGO_DE_TEXTO - 1),
      true,
    ],
  ])('a text %s', async (_caso, partes, texto, recortado) => {
    const { iterable, estado } = lector(partes, {});
    await recibirTexto(iterable, 'id-beto');
    expect(textos).toEqual([{ autor: 'Beto', texto, recortado, destinos: 0 }]);
    expect(estado.cancelada).toBe(recortado);
    if (recortado) expect(estado.leidas).toBeLessThan(partes.length);
  });

  it.each<[string, 'texto' | 'foto', typeof RITMO_DE_TEXTOS]>([
    ['texts', 'texto', RITMO_DE_TEXTOS],
    ['pictures', 'foto', RITMO_DE_FOTOS],
  ])("past a person's pace drops a sender's %s unread, says so once, and lets the others through", async (_caso, tipo, ritmo) => {
    const png = cabeceraPng();
    const uno = () => (tipo === 'texto' ? lector(['hola'], {}) : lector([png], { size: png.length }));
    const recibirUno = tipo === 'texto' ? recibirTexto : recibirFoto;
    const llegados = () => (tipo === 'texto' ? textos : fotos).map((m) => m.autor);
    const leidos = [];
    for (let i = 0; i < ritmo.rafaga + 50; i++) {
      const l = uno();
      await recibirUno(l.iterable, 'id-eva');
      leidos.push(l.estado);
    }
    await recibirUno(uno().iterable, 'id-beto');
    expect(llegados()).toEqual([...Array<string>(ritmo.rafaga).fill('id-eva'), 'Beto']);
    expect(leidos.slice(ritmo.rafaga).every((e) => e.cancelada && e.leidas === 0)).toBe(true);
    expect(descartados).toEqual(['id-eva']);

    // Quiet long enough, the sender is heard again; told once, not told again.
    vi.advanceTimersByTime(((2 * ritmo.rafaga + 1) * 1000) / ritmo.porSegundo);
    await recibirUno(uno().iterable, 'id-eva');
    for (let i = 0; i < ritmo.rafaga * 2; i++) await recibirUno(uno().iterable, 'id-eva');
    expect(llegados().filter((a) => a === 'id-eva')).toHaveLength(2 * ritmo.rafaga);
    expect(descartados).toEqual(['id-eva']);
  });

  it.each<[string, () => ReturnType<typeof lector<Uint8Array>>, boolean]>([
    [
      'announced above the bound: cancelled at its first chunk',
      () => lector([trozoDe(10), trozoDe(10)], { size: LIMITE_DE_FOTO + 1 }),
      true,
    ],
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

  it('delivers no text that breaks off', async () => {
    const { iterable, estado } = lector(['ho', 'la'], { size: 10 }, { rota: true });
    await recibirTexto(iterable, 'id-beto');
    expect(textos).toEqual([]);
    expect(estado.cancelada).toBe(false);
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

  it.each<[string, Uint8Array, string]>([
    ['a PNG', cabeceraPng(), 'aceptada'],
    ['a PNG of 16 megapixels and one', cabeceraPng(4097, 4096), 'demasiados-pixeles'],
    ['an SVG', bytes('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'no-es-imagen'],
    ['a PDF', bytes('%PDF-1.7'), 'no-es-imagen'],
    ['nothing', new Uint8Array(0), 'no-es-imagen'],
  ])('judges the bytes of %s', (_caso, contenido, veredicto) => {
    expect(revisarImagen(contenido).tipo).toBe(veredicto);
  });

  it('sends a picture typed by its bytes, whatever its file says, and refuses one it would not show', async () => {
    const escritos: Uint8Array[] = [];
    const abiertos: unknown[] = [];
    const sala = {
      localParticipant: {
        streamBytes: async (opciones: unknown) => {
          abiertos.push(opciones);
          return { write: async (b: Uint8Array) => void escritos.push(b), close: async () => {} };
        },
      },
    };
    fijarSalaEnCurso(sala as unknown as Sala);
    const png = cabeceraPng();
    await mandarFoto(new File([png as BlobPart], 'f.gif', { type: 'image/gif' }), () => {});
    expect(abiertos).toEqual([expect.objectContaining({ mimeType: 'image/png', totalSize: png.length })]);
    await expect(mandarFoto(new File(['<svg/>'], 'f.png', { type: 'image/png' }), () => {})).rejects.toThrow(NO_ES_UNA_FOTO_ADMITIDA);
    expect(abiertos).toHaveLength(1);
  });
});
