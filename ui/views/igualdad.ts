// Equality of call snapshots, value by value, so that a holder keeps what it has when a
// broadcast brings nothing new and its views draw nothing again.
import type { EstadoDeLlamada, ParticipanteDeLlamada } from '../call/llamada';

export function mismoEstado(a: EstadoDeLlamada, b: EstadoDeLlamada): boolean {
  if (a === b) return true;
  const { participantes: deA, ...restoDeA } = a;
  const { participantes: deB, ...restoDeB } = b;
  return mismosValores(restoDeA, restoDeB) && mismosParticipantes(deA, deB, mismosValores);
}

// The same people in the same order, each equal by `iguales`.
export function mismosParticipantes(
  a: readonly ParticipanteDeLlamada[],
  b: readonly ParticipanteDeLlamada[],
  iguales: (x: ParticipanteDeLlamada, y: ParticipanteDeLlamada) => boolean,
): boolean {
  return a.length === b.length && a.every((p, i) => iguales(p, b[i] as ParticipanteDeLlamada));
}

// Every field of two plain records, whatever fields the snapshot gains later.
function mismosValores<T extends object>(a: T, b: T): boolean {
  const campos = Object.keys(a) as (keyof T)[];
  return campos.length === Object.keys(b).length && campos.every((campo) => Object.is(a[campo], b[campo]));
}
