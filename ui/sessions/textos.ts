// Texts of the sessions screen that depend on data.
import { textoDeFallo } from '../fallos/textoDeFallo';
import type { EntradaDeSesion } from './servicio';

export const PREFIJO_SIN_CONTACTO = 'Sin contacto con el servidor: ';
export const PREFIJO_NO_SE_PUDO_ENTRAR = 'No se pudo entrar: ';

// The sentence a notice shows for a failure: known ones in Spanish, else the error's own message.
export function textoDeError(fallo: unknown): string {
  return textoDeFallo(fallo);
}

// Who is with the host: every copy of the host's name is left out.
export function acompanantes(sesion: EntradaDeSesion): string {
  const otros = sesion.personas.filter((persona) => persona !== sesion.anfitrion);
  return otros.length === 0 ? 'está solo' : 'con ' + otros.join(' · ');
}
