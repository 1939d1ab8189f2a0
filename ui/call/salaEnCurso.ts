// The room of the current call, in a module of its own so that every part of the call engine
// (the call session, the chat exchange, screen sharing) reaches the same one without importing
// each other. Only the call session sets it.
import type { Participant, Room } from 'livekit-client';

let sala: Room | null = null;

// None when idle or dropped.
export function salaEnCurso(): Room | null {
  return sala;
}

export function fijarSalaEnCurso(nueva: Room | null): void {
  sala = nueva;
}

// The participant of the current room with `identidad`, local or remote; none without a room.
export function participanteEnCurso(identidad: string): Participant | undefined {
  return sala?.localParticipant.identity === identidad
    ? sala.localParticipant
    : sala?.remoteParticipants.get(identidad);
}
