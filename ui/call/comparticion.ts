// Screen sharing, beside the call session and on its current room: publish the local screen
// with or without the system's sound, stop it, and show another participant's share on a video
// element. A share keeps its sound only where the platform can leave this document's own
// playback (the call's voices) out of the capture; elsewhere the sound is dropped and the
// snapshot says the share goes without it.
import { Track, type ScreenShareCaptureOptions } from 'livekit-client/core';
import { adjuntarPista, desadjuntarPista, difundirEstado } from './llamada';
import { participanteEnCurso, salaEnCurso, type Sala } from './salaEnCurso';

export const MODO_DE_PANTALLA = { conAudio: 'con-audio', sinAudio: 'sin-audio' } as const;
export type ModoDePantalla = (typeof MODO_DE_PANTALLA)[keyof typeof MODO_DE_PANTALLA];

// The 720p, 30 frames a second preset.
const RESOLUCION = { width: 1280, height: 720, frameRate: 30 };

// What the client hands to the platform's screen capture. Options an engine does not know
// (an older one has no systemAudio, selfBrowserSurface or restrictOwnAudio) it ignores.
export function opcionesDeCaptura(modo: ModoDePantalla): ScreenShareCaptureOptions {
  const conAudio = modo === MODO_DE_PANTALLA.conAudio;
  return {
    audio: conAudio
      ? ({
          echoCancellation: false,
          noiseSuppression: false,
          autoGainControl: false,
          restrictOwnAudio: true,
        } as MediaTrackConstraints)
      : false,
    systemAudio: conAudio ? 'include' : 'exclude',
    resolution: RESOLUCION,
    contentHint: 'motion',
    selfBrowserSurface: 'exclude',
  };
}

export function modoDePantalla(dejaFueraSuAudio: boolean): ModoDePantalla {
  return dejaFueraSuAudio ? MODO_DE_PANTALLA.conAudio : MODO_DE_PANTALLA.sinAudio;
}

// Fails with the platform's error when the picker is cancelled or capture is refused; nothing
// is published then.
export async function compartirPantalla(modo: ModoDePantalla): Promise<void> {
  const sala = salaEnCurso();
  if (sala === null) return;
  await sala.localParticipant.setScreenShareEnabled(true, opcionesDeCaptura(modo));
  if (modo === MODO_DE_PANTALLA.conAudio) await revisarAudioDePantalla(sala);
  difundirEstado();
}

// Sound whose capture does not say it leaves this document's playback out goes at once.
export async function revisarAudioDePantalla(sala: Sala): Promise<void> {
  const pista = sala.localParticipant.getTrackPublication(Track.Source.ScreenShareAudio)?.track;
  if (pista === undefined) return;
  const ajustes = pista.mediaStreamTrack.getSettings() as MediaTrackSettings & { restrictOwnAudio?: boolean };
  if (ajustes.restrictOwnAudio !== true) await sala.localParticipant.unpublishTrack(pista);
}

export async function dejarDeCompartir(): Promise<void> {
  const sala = salaEnCurso();
  if (sala !== null) await sala.localParticipant.setScreenShareEnabled(false);
  difundirEstado();
}

// Shows the share of `identidad` on `elemento`; gives what undoes it. Nothing to show (no room,
// nobody by that identity, no share, or not received yet) gives a remover that does nothing.
export function mostrarPantalla(identidad: string, elemento: HTMLVideoElement): () => void {
  const pista = participanteEnCurso(identidad)?.getTrackPublication(Track.Source.ScreenShare)?.track;
  if (pista === undefined) return () => {};
  adjuntarPista(pista, elemento);
  // Also harmless once the track has gone; the element is forgotten, so a later end of this
  // share cannot take away the element while it shows another.
  return () => desadjuntarPista(pista, elemento);
}
