import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Track } from 'livekit-client/core';
import { compartirPantalla, dejarDeCompartir, modoDePantalla, mostrarPantalla, opcionesDeCaptura } from './comparticion';
import { fijarLlamadaEnCurso } from './enCurso';
import type { Llamada } from './llamada';
import type { Sala } from './salaEnCurso';

vi.mock('./llamada', async (original) => ({
  ...(await original<typeof import('./llamada')>()),
  difundirEstado: vi.fn(),
}));
const { difundirEstado } = vi.mocked(await import('./llamada'));

// The call in progress, as far as sharing reads it: its room, its attachment of tracks and its
// broadcast (the module's, which the tests count).
function fijarSalaEnCurso(sala: Sala | null): void {
  const llamada = {
    sala,
    difundirEstado: () => difundirEstado(),
    adjuntarPista: (pista: Track, elemento: HTMLMediaElement) => pista.attach(elemento),
    desadjuntarPista: (pista: Track, elemento: HTMLMediaElement) => pista.detach(elemento),
  };
  fijarLlamadaEnCurso(sala && (llamada as unknown as Llamada));
}

// A room whose screen share, once enabled, captures sound whose settings say `restrictOwnAudio`
// as given (undefined: no sound track at all, as for a window).
function salaFalsa(restrictOwnAudio: boolean | undefined) {
  const publicaciones = new Map<Track.Source, { track: unknown }>();
  const sonido = { mediaStreamTrack: { getSettings: () => ({ restrictOwnAudio }) } };
  const local = {
    identity: 'yo',
    setScreenShareEnabled: vi.fn(async (activa: boolean) => {
      if (!activa) return publicaciones.clear();
      publicaciones.set(Track.Source.ScreenShare, { track: { attach: vi.fn(), detach: vi.fn() } });
      if (restrictOwnAudio !== undefined) publicaciones.set(Track.Source.ScreenShareAudio, { track: sonido });
    }),
    getTrackPublication: (fuente: Track.Source) => publicaciones.get(fuente),
    unpublishTrack: vi.fn(async () => publicaciones.delete(Track.Source.ScreenShareAudio)),
  };
  return { sala: { localParticipant: local, remoteParticipants: new Map() }, local, publicaciones };
}

beforeEach(() => difundirEstado.mockClear());
afterEach(() => fijarSalaEnCurso(null));

describe('screen sharing', () => {
  it('asks for 720p at 30 fps, motion, not this document; sound only with sound', () => {
    expect(opcionesDeCaptura('con-audio')).toEqual({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, restrictOwnAudio: true },
      systemAudio: 'include',
      resolution: { width: 1280, height: 720, frameRate: 30 },
      contentHint: 'motion',
      selfBrowserSurface: 'exclude',
    });
    expect(opcionesDeCaptura('sin-audio')).toMatchObject({ audio: false, systemAudio: 'exclude' });
    expect([modoDePantalla(true), modoDePantalla(false)]).toEqual(['con-audio', 'sin-audio']);
  });

  it.each<[string, boolean | undefined, boolean]>([
    ['sound that leaves this document out stays', true, true],
    ['sound that does not say so is unpublished at once', false, false],
    ['a surface without sound has none to check', undefined, false],
  ])('%s', async (_caso, restrict, conSonido) => {
    const { sala, local, publicaciones } = salaFalsa(restrict);
    fijarSalaEnCurso(sala as unknown as Sala);
    await compartirPantalla('con-audio');
    expect(local.setScreenShareEnabled).toHaveBeenCalledWith(true, opcionesDeCaptura('con-audio'));
    expect(publicaciones.has(Track.Source.ScreenShareAudio)).toBe(conSonido);
    expect(publicaciones.has(Track.Source.ScreenShare)).toBe(true);
    expect(difundirEstado).toHaveBeenCalledTimes(1);
  });

  it('passes a refused capture on, broadcasting nothing', async () => {
    const { sala, local } = salaFalsa(undefined);
    local.setScreenShareEnabled.mockRejectedValueOnce(new DOMException('Permission denied', 'NotAllowedError'));
    fijarSalaEnCurso(sala as unknown as Sala);
    await expect(compartirPantalla('sin-audio')).rejects.toThrow('Permission denied');
    expect(difundirEstado).not.toHaveBeenCalled();
  });

  it('without a room: sharing does nothing, stopping only broadcasts', async () => {
    await compartirPantalla('con-audio');
    expect(difundirEstado).not.toHaveBeenCalled();
    await dejarDeCompartir();
    expect(difundirEstado).toHaveBeenCalledTimes(1);
  });

  it('shows a share on an element and takes it off again, harmlessly twice; nothing to show does nothing', async () => {
    const { sala } = salaFalsa(undefined);
    fijarSalaEnCurso(sala as unknown as Sala);
    const elemento = document.createElement('video');
    expect(() => mostrarPantalla('yo', elemento)()).not.toThrow();
    await compartirPantalla('sin-audio');
    const pista = sala.localParticipant.getTrackPublication(Track.Source.ScreenShare)!.track as {
      attach: ReturnType<typeof vi.fn>;
      detach: ReturnType<typeof vi.fn>;
    };
    const quitar = mostrarPantalla('yo', elemento);
    expect(pista.attach).toHaveBeenCalledWith(elemento);
    quitar();
    quitar();
    expect(pista.detach).toHaveBeenCalledWith(elemento);
    expect(() => mostrarPantalla('nadie', elemento)()).not.toThrow();
  });
});
