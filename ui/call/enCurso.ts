// The call in progress: the one call the engine keeps a module-level reference to. `conectar`
// sets it to the call it makes and that call's release clears it. Only the module API reads it
// (the functions of llamada.ts, chat.ts and comparticion.ts that name no call, which the views'
// holders and the test page's handle drive); everything else works on the call or room it is
// handed. Besides it, that API keeps its own subscriptions and the volumes set between calls
// (llamada.ts), and the chat's listeners, which outlive a call (chat.ts).
import type { Llamada } from './llamada';

let llamada: Llamada | null = null;

// None when idle; a call that was cut stays the one in progress, without a room, until leaving.
export function llamadaEnCurso(): Llamada | null {
  return llamada;
}

export function fijarLlamadaEnCurso(nueva: Llamada | null): void {
  llamada = nueva;
}
