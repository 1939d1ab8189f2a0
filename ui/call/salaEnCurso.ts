// The room of the current call, in a module of its own so that every part of the call engine
// (the call session, the chat exchange, screen sharing) reaches the same one without importing
// each other; the call session sets it.
//
// Rooms are made from the client's light entry with two extensions: data streams (the chat)
// and video (screen sharing); and one of ours that tells the chat whom a stream was sent to.
import {
  createRoom,
  dataStreams,
  video,
  type CoreRoom,
  type CoreRoomOptions,
  type ExtensionApis,
  type Participant,
} from 'livekit-client/core';
import { destinosDeFlujos } from './destinosDeFlujos';

const EXTENSIONES = [dataStreams, video, destinosDeFlujos] as const;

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
  return sala?.localParticipant.identity === identidad ? sala.localParticipant : sala?.remoteParticipants.get(identidad);
}
