// For tests: a participant record with quiet defaults, open microphone and no screen share.
import type { ParticipanteDeLlamada } from '../call/llamada';

export function persona(
  identidad: string,
  nombre: string,
  esLocal = false,
  extra: Partial<ParticipanteDeLlamada> = {},
): ParticipanteDeLlamada {
  return {
    identidad,
    nombre,
    esLocal,
    hablando: false,
    nivel: 0,
    microfonoActivo: true,
    compartePantalla: false,
    pantallaConAudio: false,
    silenciadoParaMi: false,
    ...extra,
  };
}
