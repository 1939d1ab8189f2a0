import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { llega, llegaFoto, mandarFoto, mandarTexto, suscritos } from '../pruebas/chatDePrueba';
import { SOLO_IMAGENES, usarChat, type Chat } from './usarChat';

vi.mock('../call/chat', async (original) => (await import('../pruebas/chatDePrueba')).chatFalso(await original()));

const imagen = (tipo = 'image/png') => new File(['png'], 'captura.png', tipo === '' ? {} : { type: tipo });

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
    expect(chat.mensajes.value).toEqual([
      { id: 0, autor: 'Beto', propio: false, contenido: { tipo: 'texto', texto: 'hola' } },
      { id: 1, autor: 'Ana', propio: true, contenido: { tipo: 'texto', texto: 'qué tal' } },
      { id: 2, autor: 'Carla', propio: false, contenido: { tipo: 'foto', url: 'blob:x/0' } },
    ]);
    expect(mandarTexto).toHaveBeenCalledWith('qué tal');
  });

  it.each([[''], ['   '], ['\n\t ']])('sends nothing for %j', async (texto) => {
    await chat.enviarTexto(texto);
    expect(mandarTexto).not.toHaveBeenCalled();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('past its photo budget lets the oldest photos go, their URLs revoked and their rows withdrawn', async () => {
    alcance.stop();
    alcance = effectScope();
    // Each photo that arrives is one byte; a sent one three.
    const pequeno = alcance.run(() => usarChat(4))!;
    llegaFoto('Beto');
    llegaFoto('Carla');
    llega('Beto', 'hola');
    await pequeno.enviarImagen(imagen());
    expect(pequeno.mensajes.value.map((m) => m.contenido.tipo)).toEqual(['foto-retirada', 'foto', 'texto', 'foto']);
    expect(revocadas).toEqual(creadas.slice(0, 1));
    llegaFoto('Beto');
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

  it.each([['application/pdf'], ['']])('refuses a file of type %j with its notice', async (tipo) => {
    await chat.enviarImagen(imagen(tipo));
    expect(chat.aviso.value).toBe(SOLO_IMAGENES);
    expect(mandarFoto).not.toHaveBeenCalled();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('sends an image with its progress, lists the local copy, and clears an earlier notice', async () => {
    await chat.enviarImagen(imagen('application/pdf'));
    const vistos: (number | undefined)[] = [];
    mandarFoto.mockImplementationOnce(async (_archivo, progreso) => {
      vistos.push(chat.progresoDeFoto.value);
      progreso(0.5);
      vistos.push(chat.progresoDeFoto.value);
      progreso(1);
      vistos.push(chat.progresoDeFoto.value);
    });
    const archivo = imagen();
    await chat.enviarImagen(archivo);
    expect(vistos).toEqual([0, 0.5, 1]);
    expect(chat.progresoDeFoto.value).toBeUndefined();
    expect(chat.aviso.value).toBe('');
    // A copy in memory of the file, with its bytes, name and type.
    const copia = vi.mocked(URL.createObjectURL).mock.calls[0]![0] as File;
    expect([copia.name, copia.type, await copia.text()]).toEqual([archivo.name, archivo.type, 'png']);
    expect(mandarFoto.mock.calls[0]![0]).toBe(copia);
    expect(chat.mensajes.value).toEqual([{ id: 0, autor: 'Ana', propio: true, contenido: { tipo: 'foto', url: 'blob:x/0' } }]);
  });

  it('after a failed image: no progress, nothing listed, the failure to the caller', async () => {
    mandarFoto.mockRejectedValueOnce(new Error('cortado'));
    await expect(chat.enviarImagen(imagen())).rejects.toThrow('cortado');
    expect(chat.progresoDeFoto.value).toBeUndefined();
    expect(chat.mensajes.value).toEqual([]);
  });

  it('when it goes: revokes every URL it made, and nothing arrives any more', async () => {
    llegaFoto('Beto');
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
