// What the call screen derives from a snapshot: the order of its rows and the short code of the
// channel. Its meters use the page's one scale (audio/medidor.ts).
import type { ParticipanteDeLlamada } from '../call/llamada';

// Made on first use: a collator loads its language's collation data, which a screen that
// sorts no names never needs.
let colacion: Intl.Collator | undefined;
function compararNombres(a: string, b: string): number {
  colacion ??= new Intl.Collator('es');
  return colacion.compare(a, b);
}

/** The local participant first, then the others by name in Spanish order; ties keep their order. */
export function ordenarParticipantes(participantes: readonly ParticipanteDeLlamada[]): ParticipanteDeLlamada[] {
  const locales = participantes.filter((p) => p.esLocal);
  // Array.prototype.sort is stable, so equal names keep the snapshot's order.
  const otros = participantes.filter((p) => !p.esLocal).sort((a, b) => compararNombres(a.nombre, b.nombre));
  return [...locales, ...otros];
}

/** The part after the last "-", at most four characters, in capitals; "··" when empty. */
export function codigoDeCanal(sala: string): string {
  const parte = sala.slice(sala.lastIndexOf('-') + 1);
  return (parte === '' ? '··' : [...parte].slice(0, 4).join('')).toUpperCase();
}
