// The group's invitation: one line that names the group's server, pins its certificate and
// carries the group key, `moltrex1/<host>/<pin>/<clave>`. This module reads it, and holds the
// stored one for the document's life: the desktop host keeps it in its profile (it builds the
// document's policy from its address, so a new one there loads the document again); a plain
// browser keeps it in local storage.
import { guardarTexto, leerTexto } from './almacen';
import { enEscritorio, guardarInvitacionEnAnfitrion, leerInvitacionDelAnfitrion } from '../host/anfitrion';

export interface Invitacion {
  // As a URL names it: a lower-case name, an IPv4 address in canonical form, or an IPv6 one in brackets.
  host: string;
  // SHA-256 of the server certificate's public key, base64url without padding.
  pin: string;
  // The group key, base64url without padding.
  clave: string;
  // The code alone, with no label and no surrounding white space.
  codigo: string;
}

export const CLAVE_INVITACION = 'moltrex.invitacion';
export const INVITACION_NO_VALIDA = 'La invitación no es válida: cópiala entera, tal como te la dieron.';

// How the scripts print it.
const ETIQUETA = 'invitación:';
// 32 bytes in base64url without padding.
const TREINTA_Y_DOS_BYTES = /^[\w-]{43}$/;
// Labels of a-z, 0-9 and '-', not starting or ending with '-', joined by single dots. Canonical
// IPv4 addresses match too; the URL parser sorts them out below.
const NOMBRE = /^[a-z\d](?:[a-z\d-]*[a-z\d])?(?:\.[a-z\d](?:[a-z\d-]*[a-z\d])?)*$/;
const IPV6 = /^\[[\da-f:.]+\]$/;

// The host must come out of the URL parser exactly as written: that refuses IPv4 addresses out
// of canonical form (leading zeros, fewer parts, numbers too large), IPv6 addresses written
// other than compressed in lower case, and names whose last label is a number.
function hostValido(host: string): boolean {
  if (host.length > 253 || !(NOMBRE.test(host) || IPV6.test(host))) return false;
  try {
    return new URL(`https://${host}:7890`).hostname === host;
  } catch {
    return false;
  }
}

/** Reads a pasted invitation; fails with a Spanish sentence when it is not one. */
export function leerInvitacion(texto: string): Invitacion {
  let codigo = texto.trim();
  if (codigo.startsWith(ETIQUETA)) codigo = codigo.slice(ETIQUETA.length).trim();
  const partes = codigo.split('/');
  const [version, host = '', pin = '', clave = ''] = partes;
  if (
    partes.length !== 4 ||
    version !== 'moltrex1' ||
    !hostValido(host) ||
    !TREINTA_Y_DOS_BYTES.test(pin) ||
    !TREINTA_Y_DOS_BYTES.test(clave)
  ) {
    throw new Error(INVITACION_NO_VALIDA);
  }
  return { host, pin, clave, codigo };
}

let guardada: Invitacion | null = null;

/** The stored invitation, as last loaded or saved. */
export function invitacionGuardada(): Invitacion | null {
  return guardada;
}

/**
 * Loads the stored invitation; before the page is shown, since the desktop host answers
 * asynchronously. Never fails: no store, an unreadable one or a stored text that is no
 * invitation all give none.
 */
export async function cargarInvitacion(): Promise<Invitacion | null> {
  try {
    const texto = enEscritorio() ? await leerInvitacionDelAnfitrion() : leerTexto(CLAVE_INVITACION);
    guardada = texto === null ? null : leerInvitacion(texto);
  } catch {
    guardada = null;
  }
  return guardada;
}

/**
 * Stores `invitacion` unless it is the one stored already. Resolves to true when the desktop
 * host is about to load the document again for a new code: nothing the page does meanwhile
 * lasts. Fails with the host's text when it refuses the code; in a plain browser a storage that
 * refuses the write leaves the invitation held for this document only.
 */
export async function guardarInvitacion(invitacion: Invitacion): Promise<boolean> {
  if (invitacion.codigo === guardada?.codigo) return false;
  if (enEscritorio()) {
    await guardarInvitacionEnAnfitrion(invitacion.codigo);
  } else {
    guardarTexto(CLAVE_INVITACION, invitacion.codigo);
  }
  guardada = invitacion;
  return enEscritorio();
}
