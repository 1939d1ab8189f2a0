// Screen sharing on a call's room (each function is handed the call; without one, the call in
// progress, enCurso.ts): publish the local screen
// with or without the system's sound, stop it, and show another participant's share on a video
// element. A share keeps its sound only where the platform can leave this document's own
// playback (the call's voices) out of the capture; elsewhere the sound is dropped and the
// snapshot says the share goes without it.
import { LocalAudioTrack, LocalVideoTrack, Track, type ScreenShareCaptureOptions } from 'livekit-client/core';
import { llamadaEnCurso } from './enCurso';
import { difundirEstado, type Llamada } from './llamada';
import { participanteDeLaSala, type Sala } from './salaEnCurso';

// What sharing needs of a call: its room (none once it ended), the attachment of tracks it keeps
// track of, and its broadcast.
export type LlamadaQueComparte = Pick<Llamada, 'sala' | 'adjuntarPista' | 'desadjuntarPista' | 'difundirEstado'>;

// The call's snapshot goes out; without a call, the empty one.
function difundir(llamada: LlamadaQueComparte | null): void {
  if (llamada === null) difundirEstado();
  else llamada.difundirEstado();
}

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
export async function compartirPantalla(modo: ModoDePantalla, llamada: LlamadaQueComparte | null = llamadaEnCurso()): Promise<void> {
  const sala = llamada?.sala ?? null;
  if (llamada === null || sala === null) return;
  await sala.localParticipant.setScreenShareEnabled(true, opcionesDeCaptura(modo));
  if (modo === MODO_DE_PANTALLA.conAudio) await revisarAudioDePantalla(sala);
  difundir(llamada);
}

// Sound whose capture does not say it leaves this document's playback out goes at once.
export async function revisarAudioDePantalla(sala: Sala): Promise<void> {
  const pista = sala.localParticipant.getTrackPublication(Track.Source.ScreenShareAudio)?.track;
  if (pista === undefined) return;
  const ajustes = pista.mediaStreamTrack.getSettings() as MediaTrackSettings & { restrictOwnAudio?: boolean };
  if (ajustes.restrictOwnAudio !== true) await sala.localParticipant.unpublishTrack(pista);
}

// A share whose picture the desktop took (see imagenesDelEscritorio): published as the
// engine's own share would be, with the same hint. Nothing is published without a room; the
// caller then ends the track.
export async function compartirImagenes(pista: MediaStreamTrack, llamada: LlamadaQueComparte | null = llamadaEnCurso()): Promise<boolean> {
  const sala = llamada?.sala ?? null;
  if (llamada === null || sala === null) return false;
  pista.contentHint = 'motion';
  await sala.localParticipant.publishTrack(new LocalVideoTrack(pista, undefined, true), {
    source: Track.Source.ScreenShare,
  });
  difundir(llamada);
  return true;
}

// The share's sound, where the host gives it apart from the picture: the other programs'
// playback, as an input device of the label the host named.
export const SIN_SONIDO_DEL_ANFITRION = 'No apareció el micrófono virtual del sonido de la pantalla.';

// The engine names its devices only once a capture has been granted: a document that has not
// captured yet (listening only) opens one for a moment to learn them.
async function conNombres(): Promise<MediaDeviceInfo[]> {
  const entradas = await navigator.mediaDevices.enumerateDevices();
  if (entradas.some((d) => d.kind === 'audioinput' && d.label !== '')) return entradas;
  const flujo = await navigator.mediaDevices.getUserMedia({ audio: true });
  for (const pista of flujo.getTracks()) pista.stop();
  return navigator.mediaDevices.enumerateDevices();
}

async function entradaPorEtiqueta(etiqueta: string, ms: number): Promise<string> {
  const limite = Date.now() + ms;
  for (;;) {
    const entradas = await conNombres();
    const hallada = entradas.find((d) => d.kind === 'audioinput' && d.label === etiqueta);
    if (hallada !== undefined) return hallada.deviceId;
    // A device the sound server has just made reaches the engine's list a moment later.
    if (Date.now() > limite) throw new Error(SIN_SONIDO_DEL_ANFITRION);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Publishes the host's share sound beside the share in course; false when there is none (the
// share ended meanwhile), and nothing stays captured then.
export async function anadirSonidoDePantalla(
  etiqueta: string,
  ms = 3000,
  llamada: LlamadaQueComparte | null = llamadaEnCurso(),
): Promise<boolean> {
  const dispositivo = await entradaPorEtiqueta(etiqueta, ms);
  const flujo = await navigator.mediaDevices.getUserMedia({
    audio: {
      deviceId: { exact: dispositivo },
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
      channelCount: 2,
    },
  });
  const [pista] = flujo.getAudioTracks();
  // Read now: the call may have ended, or the share, while the device was looked for.
  const sala = llamada?.sala ?? null;
  if (pista === undefined || llamada === null || sala === null || !sala.localParticipant.isScreenShareEnabled) {
    for (const p of flujo.getTracks()) p.stop();
    return false;
  }
  await sala.localParticipant.publishTrack(new LocalAudioTrack(pista, undefined, true), {
    source: Track.Source.ScreenShareAudio,
    dtx: false,
    red: false,
  });
  difundir(llamada);
  return true;
}

export async function dejarDeCompartir(llamada: LlamadaQueComparte | null = llamadaEnCurso()): Promise<void> {
  const sala = llamada?.sala ?? null;
  if (sala !== null) await sala.localParticipant.setScreenShareEnabled(false);
  difundir(llamada);
}

// Shows the share of `identidad` on `elemento`; gives what undoes it. Nothing to show (no call or
// room, nobody by that identity, no share, or not received yet) gives a remover that does nothing.
export function mostrarPantalla(
  identidad: string,
  elemento: HTMLVideoElement,
  llamada: LlamadaQueComparte | null = llamadaEnCurso(),
): () => void {
  const pista = participanteDeLaSala(llamada?.sala ?? null, identidad)?.getTrackPublication(Track.Source.ScreenShare)?.track;
  if (llamada === null || pista === undefined) return () => {};
  llamada.adjuntarPista(pista, elemento);
  // Also harmless once the track has gone; the element is forgotten, so a later end of this
  // share cannot take away the element while it shows another.
  return () => llamada.desadjuntarPista(pista, elemento);
}
