// Texts of the sessions screen that depend on data.
import { textoDeFallo } from '../fallos/textoDeFallo';
import { RechazoDeLaInvitacion, type EntradaDeSesion } from './servicio';

export const PREFIJO_SIN_CONTACTO = 'Sin contacto con el servidor: ';
export const PREFIJO_NO_SE_PUDO_ENTRAR = 'No se pudo entrar: ';

// The notice of a failed refresh of the list. A server that turned the invitation away was
// reached: its sentence goes on its own.
export function avisoDeLista(fallo: unknown): string {
  if (fallo instanceof RechazoDeLaInvitacion) return fallo.message;
  return PREFIJO_SIN_CONTACTO + textoDeFallo(fallo);
}

// Who is with the host: every copy of the host's name is left out.
export function acompanantes(sesion: EntradaDeSesion): string {
  const otros = sesion.personas.filter((persona) => persona !== sesion.anfitrion);
  return otros.length === 0 ? 'está solo' : 'con ' + otros.join(' · ');
}
