// What each remote voice of one call plays at: the volume set for a person in this call (kept
// also for someone not present, for when they come back, and while deafened, for undeafening),
// else the one remembered for their name in the group (preferencias/volumenesRecordados.ts),
// else 1; silence for the people muted for the local user (by name, so that someone who drops
// out and comes back stays muted) and for everyone while deafened.
import type { Participant, RemoteParticipant } from 'livekit-client/core';
import { recordarVolumen, volumenesDelGrupo, type Volumenes } from '../preferencias/volumenesRecordados';

export const nombreDe = (p: Participant): string => p.name || p.identity;

export interface Mezcla {
  ensordecido: boolean;
  // `presente`: the person with `identidad` in the room, if they are there.
  volumenDe(identidad: string, presente: RemoteParticipant | undefined): number;
  // Remembered by name for a present person, for the group's later calls.
  fijarVolumen(identidad: string, volumen: number, presente: RemoteParticipant | undefined): void;
  silenciarParaMi(participante: Participant, silenciar: boolean): void;
  silenciadoParaMi(participante: Participant): boolean;
  // Sets the participant's playback volume from all of the above.
  aplicar(participante: RemoteParticipant): void;
}

// `grupo`: the group's server address, whose remembered volumes a call starts from; none between
// calls, which start from nothing remembered.
export function crearMezcla(grupo?: string): Mezcla {
  const volumenes = new Map<string, number>();
  const recordados: Volumenes = grupo === undefined ? new Map() : volumenesDelGrupo(grupo);
  const silenciados = new Set<string>();
  const mezcla: Mezcla = {
    ensordecido: false,
    volumenDe: (identidad, presente) => volumenes.get(identidad) ?? (presente && recordados.get(nombreDe(presente))) ?? 1,
    fijarVolumen(identidad, volumen, presente) {
      volumenes.set(identidad, volumen);
      if (presente === undefined) return;
      recordados.set(nombreDe(presente), volumen);
      recordarVolumen(grupo ?? '', nombreDe(presente), volumen);
    },
    silenciarParaMi(participante, silenciar) {
      if (silenciar) silenciados.add(nombreDe(participante));
      else silenciados.delete(nombreDe(participante));
    },
    silenciadoParaMi: (participante) => silenciados.has(nombreDe(participante)),
    aplicar(participante) {
      const callado = mezcla.ensordecido || silenciados.has(nombreDe(participante));
      participante.setVolume(callado ? 0 : mezcla.volumenDe(participante.identity, participante));
    },
  };
  return mezcla;
}
