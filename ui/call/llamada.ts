// The call session: the one owner of the connection to a LiveKit room. There
// is a single instance for the whole document (this module's state), so at
// most one room exists at a time. It joins with a token reply, the
// microphone constraints of the settings and the voice choices, publishes the microphone, plays
// every remote voice on the chosen output through its own audio element,
// applies per-person volumes and deafening, and hands a snapshot of the room to
// its listeners on every room event that matters and every 100 ms.
//
// The microphone goes out through the call's own path (caminoDeVoz.ts), made when the call has
// joined and released when it ends.
//
// Reconnection after network trouble is the client's own work; the session
// reports whether the room is connected right now and, once the client has
// given up on a call that was under way, that the call was cut.
import {
  AudioPresets,
  ConnectionState,
  DisconnectReason,
  RoomEvent,
  ScreenSharePresets,
  Track,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type CoreRoomOptions,
} from 'livekit-client/core';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import { supresionDelNavegador, type PreferenciasDeVoz } from '../preferencias/voz';
import { crearCaminoDeVoz, type CaminoDeVoz } from './caminoDeVoz';
import { cierraLaVoz } from './compuerta';
import { crearMezcla, nombreDe, type Mezcla } from './mezcla';
import { esFalloDeDispositivo } from '../fallos/textoDeFallo';
import { invitacionGuardada } from '../preferencias/invitacion';
import { registrarManejadoresDeChat } from './chat';
import { suscribir } from './oyentes';
import { crearSala, fijarSalaEnCurso, salaEnCurso } from './salaEnCurso';

export { salaEnCurso };

export interface PeticionDeConexion {
  // LiveKit address and access token, as the token service gave them.
  url: string;
  token: string;
  // Microphone constraints of the current settings record.
  captura: RestriccionesDeCaptura;
  // Output device for every remote voice; "default" is the system's default.
  altavozId: string;
  // The voice choices, as the join read them (preferencias/voz.ts, vozParaLaCaptura).
  voz: PreferenciasDeVoz;
}

export { SUPRESION_FUERTE_NO_DISPONIBLE } from './caminoDeVoz';

export interface ParticipanteDeLlamada {
  identidad: string;
  // The LiveKit name (from the token), or the identity when that is empty.
  nombre: string;
  esLocal: boolean;
  hablando: boolean;
  // 0 to 1; 0 when not among the active speakers.
  nivel: number;
  // A microphone publication that is not muted.
  microfonoActivo: boolean;
  // A screen-share (video) publication, muted or not.
  compartePantalla: boolean;
  pantallaConAudio: boolean;
  // Muted for the local user only (fijarSilencioParaMi); never the local participant.
  silenciadoParaMi: boolean;
}

export interface EstadoDeLlamada {
  // The room's connection state is "connected" right now.
  conectada: boolean;
  // The call was under way and has ended without `salir`: the client gave up
  // reconnecting or the server closed it. Nothing retries any more.
  cortada: boolean;
  // The server put this person out of the call: the key they joined with was revoked.
  retirada: boolean;
  // The platform refused playback without a user gesture (see activarAudio).
  audioBloqueado: boolean;
  ensordecido: boolean;
  // The gate of the own microphone's path lets its sound out (mute aside).
  compuertaAbierta: boolean;
  // A Spanish line about the microphone's path (a suppression that could not be used), or empty.
  avisoDeVoz: string;
  // Joined to listen: the microphone could not be opened (none, refused or busy), so nothing is
  // sent and muting means nothing until `usarMicrofono` succeeds.
  sinMicrofono: boolean;
  // The room's name as the client reports it; empty until the server told it.
  sala: string;
  // The local participant first, then the others in the order they became known.
  participantes: readonly ParticipanteDeLlamada[];
}

export type OyenteDeEstado = (estado: EstadoDeLlamada) => void;

// The snapshot whenever there is no current room.
export const estadoVacio: EstadoDeLlamada = Object.freeze({
  conectada: false,
  cortada: false,
  retirada: false,
  audioBloqueado: false,
  ensordecido: false,
  compuertaAbierta: false,
  avisoDeVoz: '',
  sinMicrofono: false,
  sala: '',
  participantes: Object.freeze([]),
});

// Room events after which listeners get a fresh snapshot, in the order they are registered.
const EVENTOS_QUE_DIFUNDEN = [
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.AudioPlaybackStatusChanged,
  RoomEvent.ConnectionStateChanged,
  RoomEvent.LocalTrackPublished,
  RoomEvent.LocalTrackUnpublished,
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.TrackMuted,
  RoomEvent.TrackPublished,
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnmuted,
  RoomEvent.TrackUnpublished,
  RoomEvent.TrackUnsubscribed,
] as const;

const PERIODO_DE_REFRESCO_MS = 100;

// The microphone's path of the current call.
let voz: CaminoDeVoz | null = null;

let refresco: ReturnType<typeof setInterval> | null = null;
let sinMicrofono = false;
let cortada = false;
let retirada = false;
// Volumes, per-person mute and deafening of the current call, from the group's remembered
// volumes; a new one when a call starts or ends.
let mezcla: Mezcla = crearMezcla();
// The elements this session attached each remote track to. The client
// detaches a track from its elements itself before it reports the end of the
// subscription, so by then the track no longer knows them.
const elementosDePista = new WeakMap<Track, Set<HTMLMediaElement>>();
// One entry per subscription, so the same function subscribed twice is two
// independent subscriptions, each with its own remover.
const oyentes = new Set<{ oyente: OyenteDeEstado }>();

// What the microphone captures with: the browser's suppression as the voice choices say.
function capturaDe(peticion: PeticionDeConexion): RestriccionesDeCaptura {
  return { ...peticion.captura, noiseSuppression: supresionDelNavegador(peticion.voz.supresion) };
}

// Every option not named here keeps the client's default.
function opcionesDeSala(peticion: PeticionDeConexion): CoreRoomOptions {
  return {
    // Received video follows the size and visibility of the element showing it.
    adaptiveStream: true,
    // A publisher stops sending video layers nobody receives.
    dynacast: true,
    audioCaptureDefaults: capturaDe(peticion),
    audioOutput: { deviceId: peticion.altavozId },
    // Each remote voice plays through its own element, with that element's volume.
    webAudioMix: false,
    publishDefaults: {
      audioPreset: AudioPresets.music,
      dtx: true,
      // Redundant audio against packet loss, except where the gate closes the voice: every
      // opening then follows a pause of the encoder's discontinuous transmission, and with the
      // desktop host's engines sending, redundancy after such a pause held the listener's
      // playout back 40-60 ms (measured: a press heard after 65-80 ms without it, 110-150 ms in
      // up to half the presses with it).
      red: !cierraLaVoz(peticion.voz),
      screenShareEncoding: ScreenSharePresets.h720fps30.encoding,
    },
  };
}

function participanteDe(p: Participant, esLocal: boolean): ParticipanteDeLlamada {
  // The own row's meter shows what leaves the path.
  const nivel = (esLocal ? voz?.nivelEnviado() : null) ?? p.audioLevel;
  return {
    identidad: p.identity,
    nombre: nombreDe(p),
    esLocal,
    hablando: p.isSpeaking,
    nivel,
    microfonoActivo: p.isMicrophoneEnabled,
    compartePantalla: p.isScreenShareEnabled,
    pantallaConAudio: p.getTrackPublication(Track.Source.ScreenShareAudio) !== undefined,
    silenciadoParaMi: !esLocal && mezcla.silenciadoParaMi(p),
  };
}

export function instantanea(): EstadoDeLlamada {
  const sala = salaEnCurso();
  if (sala === null) return cortada ? { ...estadoVacio, cortada, retirada } : estadoVacio;
  const participantes = [participanteDe(sala.localParticipant, true)];
  for (const remoto of sala.remoteParticipants.values()) {
    participantes.push(participanteDe(remoto, false));
  }
  return {
    conectada: sala.state === ConnectionState.Connected,
    cortada: false,
    retirada: false,
    audioBloqueado: !sala.canPlaybackAudio,
    ensordecido: mezcla.ensordecido,
    compuertaAbierta: voz?.abierta() ?? false,
    avisoDeVoz: voz?.aviso ?? '',
    sinMicrofono,
    sala: sala.name,
    participantes,
  };
}

export function difundirEstado(): void {
  const estado = instantanea();
  for (const { oyente } of oyentes) oyente(estado);
}

// The listener gets the current snapshot before this returns.
export function suscribirEstado(oyente: OyenteDeEstado): () => void {
  const quitar = suscribir(oyentes, oyente);
  oyente(instantanea());
  return quitar;
}

// The volume set in this call, else the one remembered for the person's name, else 1.
export function volumenDe(identidad: string): number {
  return mezcla.volumenDe(identidad, salaEnCurso()?.remoteParticipants.get(identidad));
}

// Attaches a remote track to `elemento` (to a new element without one) and
// remembers the pair, so that the element leaves the document when the
// subscription ends. For every attachment of a remote track in the call engine.
export function adjuntarPista(pista: Track, elemento?: HTMLMediaElement): HTMLMediaElement {
  const adjunto = elemento ? pista.attach(elemento) : pista.attach();
  const elementos = elementosDePista.get(pista) ?? new Set<HTMLMediaElement>();
  elementos.add(adjunto);
  elementosDePista.set(pista, elementos);
  return adjunto;
}

// Takes the track off `elemento` and forgets the pair, so that the end of the subscription
// leaves that element alone; harmless when the track has gone already.
export function desadjuntarPista(pista: Track, elemento: HTMLMediaElement): void {
  elementosDePista.get(pista)?.delete(elemento);
  pista.detach(elemento);
}

// Voices (and screen-share sound) play as soon as they are subscribed, each
// through an element of its own at the end of the body. Video waits until a
// view asks for it.
function alSuscribirPista(pista: RemoteTrack, _publicacion: unknown, participante: RemoteParticipant): void {
  if (pista.kind !== Track.Kind.Audio) return;
  document.body.appendChild(adjuntarPista(pista));
  mezcla.aplicar(participante);
}

// Of any kind: a shown screen share goes with its video element.
function alDesuscribirPista(pista: RemoteTrack): void {
  const elementos = new Set([...pista.detach(), ...(elementosDePista.get(pista) ?? [])]);
  elementosDePista.delete(pista);
  for (const elemento of elementos) elemento.remove();
}

function pararRefresco(): void {
  if (refresco !== null) {
    clearInterval(refresco);
    refresco = null;
  }
}

// Leaves any earlier room first. Fails with the step's own error when the connection or the
// microphone's publication fails; no room remains then. A microphone the platform will not open
// (none, refused, busy) is no failure: the call is joined to listen (`sinMicrofono`).
export async function conectar(peticion: PeticionDeConexion): Promise<void> {
  await salir();
  mezcla = crearMezcla(invitacionGuardada()?.host ?? '');

  const sala = crearSala(opcionesDeSala(peticion));
  for (const evento of EVENTOS_QUE_DIFUNDEN) sala.on(evento, difundirEstado);
  sala.on(RoomEvent.TrackSubscribed, alSuscribirPista);
  sala.on(RoomEvent.TrackUnsubscribed, alDesuscribirPista);
  // The client gave up reconnecting, the server ended the session, or the
  // first connection failed (which `conectar` reports itself, so it is no cut
  // call). A room that is no longer the current one clears nothing.
  let unida = false;
  sala.on(RoomEvent.Disconnected, (motivo?: DisconnectReason) => {
    if (salaEnCurso() === sala) {
      fijarSalaEnCurso(null);
      pararRefresco();
      cortada = unida;
      retirada = unida && motivo === DisconnectReason.PARTICIPANT_REMOVED;
    }
    difundirEstado();
  });
  registrarManejadoresDeChat(sala);
  fijarSalaEnCurso(sala);

  await sala.connect(peticion.url, peticion.token);
  unida = true;
  try {
    await sala.localParticipant.setMicrophoneEnabled(true);
  } catch (error) {
    // Listening needs no microphone.
    if (!esFalloDeDispositivo(error)) {
      await salir();
      throw error;
    }
    sinMicrofono = true;
  }

  const propia = crearCaminoDeVoz(sala, peticion.voz, capturaDe(peticion));
  voz = propia;
  await propia.listo;

  refresco = setInterval(difundirEstado, PERIODO_DE_REFRESCO_MS);
  difundirEstado();
}

// The push-to-talk key's real state, as the key watcher or the window reports it.
export function fijarTeclaParaHablar(abajo: boolean): void {
  voz?.tecla(abajo);
}

// Forgets the room at once, before waiting for the disconnection, so events
// the old room raises while closing broadcast the empty snapshot.
export async function salir(): Promise<void> {
  const sala = salaEnCurso();
  fijarSalaEnCurso(null);
  pararRefresco();
  cortada = false;
  retirada = false;
  mezcla = crearMezcla();
  sinMicrofono = false;
  const propia = voz;
  voz = null;
  propia?.soltar();
  if (sala !== null) await sala.disconnect();
  difundirEstado();
}

// Opens the microphone of a call joined without one, unmuted; fails with the platform's error
// while it still cannot be opened. The path is set on it as it is published.
export async function usarMicrofono(): Promise<void> {
  const sala = salaEnCurso();
  if (sala === null || !sinMicrofono) return;
  await sala.localParticipant.setMicrophoneEnabled(true);
  if (salaEnCurso() !== sala) return;
  sinMicrofono = false;
  voz?.silencio(false);
  difundirEstado();
}

// true mutes: the publication stays and others see it muted. Without a microphone there is
// nothing to mute or open (see `usarMicrofono`).
export async function fijarSilencio(silenciar: boolean): Promise<void> {
  const sala = salaEnCurso();
  if (sinMicrofono) return;
  voz?.silencio(silenciar);
  if (sala !== null) await sala.localParticipant.setMicrophoneEnabled(!silenciar);
  difundirEstado();
}

export function fijarSordera(ensordecer: boolean): void {
  mezcla.ensordecido = ensordecer;
  for (const remoto of salaEnCurso()?.remoteParticipants.values() ?? []) mezcla.aplicar(remoto);
  difundirEstado();
}

// Kept also for someone not present (it applies when they come back) and
// while deafened (it applies on undeafening); remembered by name for a present person, for
// the group's later calls. Not part of the snapshot.
export function cambiarVolumen(identidad: string, volumen: number): void {
  const remoto = salaEnCurso()?.remoteParticipants.get(identidad);
  mezcla.fijarVolumen(identidad, volumen, remoto);
  if (remoto !== undefined) mezcla.aplicar(remoto);
}

// Mutes a present person for the local user alone, or undoes it; their volume stays as it is.
export function fijarSilencioParaMi(identidad: string, silenciar: boolean): void {
  const remoto = salaEnCurso()?.remoteParticipants.get(identidad);
  if (remoto === undefined) return;
  mezcla.silenciarParaMi(remoto, silenciar);
  mezcla.aplicar(remoto);
  difundirEstado();
}

// Must run inside a user gesture; a refusal reaches the caller.
export async function activarAudio(): Promise<void> {
  const sala = salaEnCurso();
  if (sala !== null) await sala.startAudio();
  difundirEstado();
}
