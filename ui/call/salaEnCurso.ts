// The room of the current call, in a module of its own so that every part of the call engine
// (the call session, the chat exchange, screen sharing) reaches the same one without importing
// each other. Only the call session sets it.
import type { Room } from 'livekit-client';

let sala: Room | null = null;

// None when idle or dropped.
export function salaEnCurso(): Room | null {
  return sala;
}

export function fijarSalaEnCurso(nueva: Room | null): void {
  sala = nueva;
}
