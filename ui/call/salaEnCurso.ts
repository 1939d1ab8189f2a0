// The rooms of calls, in a module of its own so that every part of the call engine (the call,
// the chat exchange, screen sharing) names the same kind of room without importing each other.
// Each call makes its own (llamada.ts) and hands it to what works on it.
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

// The participant of `sala` with `identidad`, local or remote; none without a room.
export function participanteDeLaSala(sala: Sala | null, identidad: string): Participant | undefined {
  return sala?.localParticipant.identity === identidad ? sala.localParticipant : sala?.remoteParticipants.get(identidad);
}
