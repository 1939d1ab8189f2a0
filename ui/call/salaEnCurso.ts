// The room of the current call, in a module of its own so that every part of the call engine
// (the call session, the chat exchange, screen sharing) reaches the same one without importing
// each other. Only the call session sets it.
//
// The room is the client's light one with only what the page uses: text and byte streams (the
// chat) and video publishing (screen sharing); receiving voices and video needs no extension.
// The whole page imports the client through its light entry, so only one copy of it is bundled.
import {
  createRoom,
  dataStreams,
  video,
  type CoreRoom,
  type CoreRoomOptions,
  type ExtensionApis,
  type Participant,
} from 'livekit-client/core';

const EXTENSIONES = [dataStreams, video] as const;

export type Sala = CoreRoom & ExtensionApis<(typeof EXTENSIONES)[number]>;

export function crearSala(opciones: CoreRoomOptions): Sala {
  return createRoom(opciones, EXTENSIONES);
}

let sala: Sala | null = null;

// None when idle or dropped.
export function salaEnCurso(): Sala | null {
  return sala;
}

export function fijarSalaEnCurso(nueva: Sala | null): void {
  sala = nueva;
}

// The participant of the current room with `identidad`, local or remote; none without a room.
export function participanteEnCurso(identidad: string): Participant | undefined {
  return sala?.localParticipant.identity === identidad
    ? sala.localParticipant
    : sala?.remoteParticipants.get(identidad);
}
