// Who entered and who left between two snapshots of the same call: only other people, and
// nobody on the first snapshot of a call (those already there when one joins).
import type { ParticipanteDeLlamada } from '../call/llamada';

export interface CambiosDePersonas {
  entraron: number;
  salieron: number;
}

// `antes` is null until the call's first snapshot with the own row has been seen.
export function cambiosDePersonas(
  antes: readonly ParticipanteDeLlamada[] | null,
  ahora: readonly ParticipanteDeLlamada[],
): CambiosDePersonas {
  if (antes === null || !ahora.some((p) => p.esLocal)) return { entraron: 0, salieron: 0 };
  const otros = (lista: readonly ParticipanteDeLlamada[]): Set<string> => new Set(lista.filter((p) => !p.esLocal).map((p) => p.identidad));
  const eran = otros(antes);
  const son = otros(ahora);
  return {
    entraron: [...son].filter((i) => !eran.has(i)).length,
    salieron: [...eran].filter((i) => !son.has(i)).length,
  };
}
