import { beforeEach, describe, expect, it, vi } from 'vitest';
import { compartirConElAnfitrion, type PeticionAlAnfitrion } from './comparticionDelAnfitrion';

// Every part the host or the engine plays, recorded in the order it happens.
const pasos = vi.hoisted(() => [] as string[]);
vi.mock('../host/pantallaDelEscritorio', async (original) => ({
  ...(await original<typeof import('../host/pantallaDelEscritorio')>()),
  pedirPantallaAlEscritorio: vi.fn(async () => {
    pasos.push('pedir');
    return { direccion: 'ws://127.0.0.1:1/s', parar: async () => void pasos.push('parar') };
  }),
  abrirSonidoDePantalla: vi.fn(async () => {
    pasos.push('abrir sonido');
    return 'Sonido de la pantalla';
  }),
  cerrarSonidoDePantalla: vi.fn(async () => void pasos.push('cerrar sonido')),
}));
vi.mock('../call/imagenesDelEscritorio', () => ({
  abrirImagenesDelEscritorio: vi.fn(async () => {
    pasos.push('imágenes');
    return { pista: {} as MediaStreamTrack, cerrar: () => void pasos.push('cerrar imágenes') };
  }),
}));
vi.mock('../call/comparticion', async (original) => ({
  ...(await original<typeof import('../call/comparticion')>()),
  compartirImagenes: vi.fn(async () => (pasos.push('publicar'), true)),
  compartirPantalla: vi.fn(async (modo: string) => void pasos.push(`motor ${modo}`)),
  anadirSonidoDePantalla: vi.fn(async () => (pasos.push('publicar sonido'), true)),
}));
const host = vi.mocked(await import('../host/pantallaDelEscritorio'));
const { abrirImagenesDelEscritorio } = vi.mocked(await import('../call/imagenesDelEscritorio'));
const motor = vi.mocked(await import('../call/comparticion'));

const peticion = (extra: Partial<PeticionAlAnfitrion> = {}): PeticionAlAnfitrion => ({
  porElEscritorio: true,
  conSonido: true,
  alTerminar: vi.fn(),
  sinSonido: vi.fn(),
  ...extra,
});

beforeEach(() => {
  pasos.length = 0;
});

describe('a share the host takes part in', () => {
  it('publishes the desktop picture and the host sound, and releases all of it once, last first', async () => {
    const partes = await compartirConElAnfitrion(peticion());
    expect(pasos).toEqual(['pedir', 'imágenes', 'publicar', 'abrir sonido', 'publicar sonido']);
    pasos.length = 0;
    await partes!.soltar();
    await partes!.soltar();
    expect(pasos).toEqual(['cerrar sonido', 'cerrar imágenes', 'parar']);
  });

  it('on X11 the engine takes the picture without its own sound; the host gives the sound', async () => {
    await compartirConElAnfitrion(peticion({ porElEscritorio: false }));
    expect(pasos).toEqual(['motor sin-audio', 'abrir sonido', 'publicar sonido']);
  });

  it('a cancelled dialog shares nothing and holds nothing', async () => {
    host.pedirPantallaAlEscritorio.mockRejectedValueOnce(new host.EleccionCancelada());
    expect(await compartirConElAnfitrion(peticion())).toBeNull();
    expect(pasos).toEqual([]);
  });

  it('a picture that never arrives ends the portal session and passes the reason on', async () => {
    abrirImagenesDelEscritorio.mockRejectedValueOnce(new Error('La pantalla del escritorio no llegó a esta ventana.'));
    await expect(compartirConElAnfitrion(peticion())).rejects.toThrow('no llegó');
    expect(pasos).toEqual(['pedir', 'parar']);
  });

  it('no call to publish in: the stream and the session go', async () => {
    motor.compartirImagenes.mockResolvedValueOnce(false);
    expect(await compartirConElAnfitrion(peticion())).toBeNull();
    expect(pasos).toEqual(['pedir', 'imágenes', 'cerrar imágenes', 'parar']);
  });

  it('a sound that cannot be had leaves the share on, says why, and keeps no virtual microphone', async () => {
    motor.anadirSonidoDePantalla.mockRejectedValueOnce(new Error('No apareció el micrófono virtual.'));
    const p = peticion();
    const partes = await compartirConElAnfitrion(p);
    expect(partes).not.toBeNull();
    expect(p.sinSonido).toHaveBeenCalledWith('No apareció el micrófono virtual.');
    expect(pasos).toEqual(['pedir', 'imágenes', 'publicar', 'abrir sonido', 'cerrar sonido']);
  });
});
