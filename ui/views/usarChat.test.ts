import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, watch } from 'vue';
import { cabeceraPng, llega, llegaDescarte, llegaFoto, llegaLaFoto, mandarFoto, mandarTexto, suscritos } from '../call/chatDePrueba';
import type { Llamada } from '../call/llamada';
import { diferido } from '../pruebas/diferido';
import { miniatura } from './dibujoDeFotos';
import { demasiadosPixeles, SOLO_IMAGENES, usarChat, type Chat } from './usarChat';

vi.mock('../call/chat', async (original) => (await import('../call/chatDePrueba')).chatFalso(await original()));
// Thumbnails of 3 bytes, made at once unless a test holds them back.
vi.mock('./dibujoDeFotos', () => ({ miniatura: vi.fn() }));
const hacerMiniatura = vi.mocked(miniatura);

const imagen = (tipo = 'image/png', contenido: BlobPart = cabeceraPng() as BlobPart) =>
  new File([contenido], 'captura.png', tipo === '' ? {} : { type: tipo });
const foto = (url: string) => ({ tipo: 'foto', url, densidad: 1 });
const esperarVuelta = () => new Promise((r) => setTimeout(r, 0));

let alcance: ReturnType<typeof effectScope>;
let chat: Chat;
let creadas: string[];
let revocadas: string[];

beforeEach(() => {
  creadas = [];
  revocadas = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:x/${n++}`;
    creadas.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revocadas.push(url));
  hacerMiniatura.mockReset().mockImplementation(async () => ({ imagen: new Blob(['min']), densidad: 1 }));
  mandarTexto.mockClear().mockResolvedValue(undefined);
  mandarFoto.mockReset().mockImplementation(async (_archivo, progreso) => {
    progreso(0);
    progreso(0.5);
    progreso(1);
  });
  alcance = effectScope();
  chat = alcance.run(() => usarChat())!;
});

afterEach(() => {
  alcance.stop();
  vi.restoreAllMocks();
});

describe('usarChat', () => {
  it('lists sent and received messages with running ids, own ones under the local name', async () => {
    llega('Beto', 'hola');
    await chat.enviarTexto('  qué tal  ');
    llegaFoto('Carla');
    await esperarVuelta();
    expect(chat.mensajes.value).toEqual([
      { id: 0, autor: 'Beto', propio: false, contenido: { tipo: 'texto', texto: 'hola' } },
      { id: 1, autor: 'Ana', propio: true, contenido: { tipo: 'texto', texto: 'qué tal' } },
      { id: 2, autor: 'Carla', propio: false, contenido: foto('blob:x/0') },
    ]);
    expect(mandarTexto).toHaveBeenCalledWith('qué tal');
    // The thumbnail's URL, not one of the picture's own bytes.
    expect(vi.mocked(URL.createObjectURL).mock.calls.map(([b]) => (b as Blob).size)).toEqual([3]);
  });

  it('marks what was cut, what came to a few only, and who sends too fast; rejected pictures say why', async () => {
    llega('Beto', 'x'.repeat(10), { recortado: true });
    llega('Eva', 'psst', { destinos: 1 });
    llegaFoto('Eva', 3);
    llegaDescarte('Eva');
    llegaLaFoto({ autor: 'Eva', destinos: 0, tipo: 'demasiados-pixeles', ancho: 23170, alto: 23170 });
    llegaLaFoto({ autor: 'Eva', destinos: 0, tipo: 'no-admitida' });
    hacerMiniatura.mockRejectedValueOnce(new Error('no decodifica'));
    llegaFoto('Eva');
    await esperarVuelta();
    expect(chat.mensajes.value.map(({ id: _id, ...m }) => m)).toEqual([
      { autor: 'Beto', propio: false, contenido: { tipo: 'texto', texto: 'x'.repeat(10), recortado: true } },
      { autor: 'Eva', propio: false, privado: 1, contenido: { tipo: 'texto', texto: 'psst' } },
      { autor: 'Eva', propio: false, contenido: { tipo: 'descartes' } },
      { autor: 'Eva', propio: false, contenido: { tipo: 'foto-rechazada', motivo: 'pixeles', ancho: 23170, alto: 23170 } },
      { autor: 'Eva', propio: false, contenido: { tipo: 'foto-rechazada', motivo: 'formato' } },
      // Listed once their thumbnails are made, in that order.
      { autor: 'Eva', propio: false, privado: 3, contenido: foto('blob:x/0') },
      { autor: 'Eva', propio: false, contenido: { tipo: 'foto-rechazada', motivo: 'ilegible' } },
    ]);
  });

  it('keeps the newest messages only, appended in place, and lets the photos that leave go', async () => {
    alcance.stop();
    alcance = effectScope();
    const corto = alcance.run(() => usarChat(undefined, 3))!;
    const lista = corto.mensajes.value;
    const vistos: number[][] = [];
    alcance.run(() =>
      watch(
        () => corto.mensajes.value.at(-1)?.id,
        () => vistos.push(corto.mensajes.value.map((m) => m.id)),
        { flush: 'sync' },
      ),
    );
    llegaFoto('Beto');
    await esperarVuelta();
    llega('Beto', 'uno');
    llega('Beto', 'dos');
    expect(revocadas).toEqual([]);
    llega('Beto', 'tres');
    expect(revocadas).toEqual(['blob:x/0']);
    expect(corto.original(0)).toBeUndefined();
    llega('Beto', 'cuatro');
    expect(vistos).toEqual([[0], [0, 1], [0, 1, 2], [1, 2, 3], [2, 3, 4]]);
    expect(corto.mensajes.value).toBe(lista);
    expect(lista.map((m) => (m.contenido.tipo === 'texto' ? m.contenido.texto : m.contenido.tipo))).toEqual(['dos', 'tres', 'cuatro']);
  });

  it('drops a thumbnail made after it is gone, and lists nothing for it', async () => {
    const hecha = diferido<Awaited<ReturnType<typeof miniatura>>>();
    hacerMiniatura.mockReturnValueOnce(hecha.promesa);
    llegaFoto('Beto');
    alcance.stop();
    hecha.resolver({ imagen: new Blob(['min']), densidad: 1 });
    await esperarVuelta();
    expect(creadas).toEqual([]);
    expect(chat.mensajes.value).toEqual([]);
  });

  it("gives the viewer a listed photo's own bytes and size, and nothing once withdrawn", async () => {
    alcance.stop();
    alcance = effectScope();
    const pequeno = alcance.run(() => usarChat(40))!;
    llegaFoto('Beto');
    await esperarVuelta();
    const primera = pequeno.original(0);
    expect(primera?.ancho).toBe(320);
    expect(new Uint8Array(await primera!.imagen.arrayBuffer())).toEqual(cabeceraPng());
    llegaFoto('Carla');
    await esperarVuelta();
    expect([pequeno.original(0), pequeno.original(1)?.alto]).toEqual([undefined, 200]);
  });

  it.each([[''], ['   '], ['\n\t ']])('sends nothing for %j', async (texto) => {
    await chat.enviarTexto(texto);
    expect(mandarTexto).not.toHaveBeenCalled();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('past its photo budget lets the oldest photos go, their URLs revoked and their rows withdrawn', async () => {
    alcance.stop();
    alcance = effectScope();
    // Each photo, sent or received, is its header (33 bytes) and its thumbnail (3).
    const pequeno = alcance.run(() => usarChat(80))!;
    llegaFoto('Beto');
    llegaFoto('Carla');
    await esperarVuelta();
    llega('Beto', 'hola');
    await pequeno.enviarImagen(imagen());
    expect(pequeno.mensajes.value.map((m) => m.contenido.tipo)).toEqual(['foto-retirada', 'foto', 'texto', 'foto']);
    expect(revocadas).toEqual(creadas.slice(0, 1));
    llegaFoto('Beto');
    await esperarVuelta();
    expect(pequeno.mensajes.value.map((m) => m.contenido.tipo)).toEqual(['foto-retirada', 'foto-retirada', 'texto', 'foto', 'foto']);
    expect(pequeno.mensajes.value[1]).toMatchObject({ autor: 'Carla', propio: false });
    alcance.stop();
    expect([...revocadas].sort()).toEqual([...creadas].sort());
  });

  it('gives a failed text to the caller and lists nothing', async () => {
    mandarTexto.mockRejectedValueOnce(new Error('sin sala'));
    await expect(chat.enviarTexto('hola')).rejects.toThrow('sin sala');
    expect(chat.mensajes.value).toEqual([]);
  });

  it.each<[string, File, string]>([
    ['a PDF', imagen('application/pdf', '%PDF-1.7'), SOLO_IMAGENES],
    ['a file of no type', imagen('', 'texto'), SOLO_IMAGENES],
    ['an SVG that says it is a PNG', imagen('image/png', '<svg xmlns="http://www.w3.org/2000/svg"/>'), SOLO_IMAGENES],
    ['a PNG of 24 megapixels', imagen('image/png', cabeceraPng(6000, 4000) as BlobPart), demasiadosPixeles({ ancho: 6000, alto: 4000 })],
  ])('refuses %s with its notice', async (_caso, archivo, aviso) => {
    await chat.enviarImagen(archivo);
    expect(chat.aviso.value).toBe(aviso);
    expect(mandarFoto).not.toHaveBeenCalled();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('sends an image with its progress, lists the local copy, and clears an earlier notice', async () => {
    await chat.enviarImagen(imagen('application/pdf', '%PDF-1.7'));
    const vistos: (number | undefined)[] = [];
    mandarFoto.mockImplementationOnce(async (_archivo, progreso) => {
      vistos.push(chat.progresoDeFoto.value);
      progreso(0.5);
      vistos.push(chat.progresoDeFoto.value);
      progreso(1);
      vistos.push(chat.progresoDeFoto.value);
    });
    // A PNG that its file calls a JPEG.
    const archivo = imagen('image/jpeg');
    await chat.enviarImagen(archivo);
    expect(vistos).toEqual([0, 0.5, 1]);
    expect(chat.progresoDeFoto.value).toBeUndefined();
    expect(chat.aviso.value).toBe('');
    // A copy in memory of the file, with its bytes and name, typed by its bytes; its thumbnail
    // made from that copy at the picture's size.
    const copia = mandarFoto.mock.calls[0]![0];
    expect([copia.name, copia.type, new Uint8Array(await copia.arrayBuffer())]).toEqual([archivo.name, 'image/png', cabeceraPng()]);
    expect(hacerMiniatura).toHaveBeenCalledWith(copia, { imagen: copia, ancho: 320, alto: 200 });
    expect(chat.original(0)?.imagen).toBe(copia);
    expect(chat.mensajes.value).toEqual([{ id: 0, autor: 'Ana', propio: true, contenido: foto('blob:x/0') }]);
  });

  it('after a failed image: no progress, nothing listed, the failure to the caller', async () => {
    mandarFoto.mockRejectedValueOnce(new Error('cortado'));
    await expect(chat.enviarImagen(imagen())).rejects.toThrow('cortado');
    expect(chat.progresoDeFoto.value).toBeUndefined();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('when it goes: revokes every URL it made, and nothing arrives any more', async () => {
    llegaFoto('Beto');
    await esperarVuelta();
    await chat.enviarImagen(imagen());
    alcance.stop();
    expect(revocadas).toEqual(creadas);
    expect(creadas).toHaveLength(2);
    llega('Beto', 'tarde');
    llegaFoto('Beto');
    expect(chat.mensajes.value).toHaveLength(2);
    expect(suscritos()).toBe(0);
  });
});

describe('usarChat with the call it is given', () => {
  it("sends through that call's room, under the name it has there", async () => {
    const sala = { localParticipant: { name: 'Ana' } };
    const propio = effectScope();
    const dado = propio.run(() => usarChat(undefined, undefined, { sala } as unknown as Llamada))!;
    await dado.enviarTexto('hola');
    expect(mandarTexto).toHaveBeenCalledWith('hola', sala);
    await dado.enviarImagen(new File([cabeceraPng() as BlobPart], 'captura.png', { type: 'image/png' }));
    expect(mandarFoto).toHaveBeenCalledWith(expect.any(File), expect.any(Function), sala);
    propio.stop();
  });
});
