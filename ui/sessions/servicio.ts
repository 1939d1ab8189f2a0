// Client of the group's token service: lists the open channels and obtains
// room tokens, with the group key from the stored invitation. Every answer is
// checked strictly and in a fixed order; the first deviation becomes an error
// carrying one Spanish sentence, which the sessions view shows after a prefix of
// its own (a refused invitation goes without it). No state is kept between calls: no cache, no retry, no time-out (the list's
// refresher, usarRefresco, has its own); the
// invitation is read at each call.
import type { Renovacion } from '../call/llamada';
import { enEscritorio, pasarelaAlServidor, rechazoDeCertificado } from '../host/anfitrion';
import { FALTA_LA_INVITACION } from '../preferencias/configuracion';
import { invitacionGuardada, type Invitacion } from '../preferencias/invitacion';

export const INVITACION_RECHAZADA = 'La invitación ya no vale: pide una nueva al grupo.';

// The server answered and turned the invitation away (401, 429): contact there was, the key
// is what failed.
export class RechazoDeLaInvitacion extends Error {}

// Where the service is (scheme, host, port and maybe a path, no trailing slash) and the key it
// wants. `host` is the group's server, which the LiveKit address in a token's answer must name
// (by default the host of `base`); `livekit`, when given, is where the call connects instead of
// that address, once it has been checked.
export interface DestinoDelServicio {
  base: string;
  clave: string;
  host?: string;
  livekit?: string;
}

// The token service listens on the invitation's host, port 7890, behind TLS.
export function destinoDeInvitacion(invitacion: Invitacion): DestinoDelServicio {
  return { base: `https://${invitacion.host}:7890`, clave: invitacion.clave };
}

// In the desktop app the page reaches the group's server through the host's gateway
// (`pasarela`, "http://127.0.0.1:PORT/SECRET"): the service under "/s", LiveKit under "/l".
export function destinoPorLaPasarela(invitacion: Invitacion, pasarela: string): DestinoDelServicio {
  return {
    base: `${pasarela}/s`,
    clave: invitacion.clave,
    host: invitacion.host,
    livekit: `${pasarela.replace(/^http/, 'ws')}/l`,
  };
}

// The wait comes in Retry-After as a number of seconds; anything else leaves it unsaid.
export function demasiadosIntentos(reintento: string | null): string {
  const espera = reintento !== null && /^\d+$/.test(reintento) ? `dentro de ${Number(reintento)} s` : 'más tarde';
  return `Demasiados intentos con una invitación que no vale: vuelve a probar ${espera}.`;
}

// One open channel, as listed by GET /sesiones.
export interface EntradaDeSesion {
  sala: string;
  anfitrion: string;
  // Display names of the people in the room now, in the service's order.
  personas: string[];
}

// What GET /token gives: the token, the room it admits to, and the LiveKit
// address exactly as received.
export interface RespuestaDeToken {
  token: string;
  sala: string;
  url: string;
}

// Without `sala` (or with an empty one) the service opens a new channel. With `volver`, the
// identity the caller had in `sala`, the service lets the same participant back, reopening the
// channel if its server forgot it.
export interface PeticionDeToken {
  nombre: string;
  sala?: string;
  volver?: string;
}

// A JSON object or a JSON array; anything else (null included) is refused.
export function exigirObjeto(valor: unknown): Record<string, unknown> {
  if (typeof valor !== 'object' || valor === null) {
    throw new Error('El servicio de tokens devolvió algo que no es un objeto.');
  }
  return valor as Record<string, unknown>;
}

export function exigirTexto(objeto: Record<string, unknown>, campo: string): string {
  const valor = objeto[campo];
  if (typeof valor !== 'string') {
    throw new Error(`Falta el campo «${campo}».`);
  }
  return valor;
}

function esListaDeTextos(valor: unknown): valor is string[] {
  return Array.isArray(valor) && valor.every((elemento) => typeof elemento === 'string');
}

// Every entry is checked before any is dropped, so a bad entry fails the whole
// list even when it has nobody in it.
export function leerSesiones(valor: unknown): EntradaDeSesion[] {
  if (!Array.isArray(valor)) {
    throw new Error('El servicio de tokens no devolvió una lista.');
  }
  const entradas = valor.map((elemento: unknown): EntradaDeSesion => {
    const objeto = exigirObjeto(elemento);
    const personas = objeto['personas'];
    if (!esListaDeTextos(personas)) {
      throw new Error('Una sesión llegó sin su lista de personas.');
    }
    const sala = exigirTexto(objeto, 'sala');
    const anfitrion = exigirTexto(objeto, 'anfitrion');
    return { sala, anfitrion, personas };
  });
  return entradas.filter((entrada) => entrada.personas.length > 0);
}

// `host` is the service's own host name; the LiveKit server must live there. With `livekit`, the
// answer's address, once checked, gives way to that one.
export function leerToken(valor: unknown, host: string, livekit?: string): RespuestaDeToken {
  const objeto = exigirObjeto(valor);
  const url = exigirTexto(objeto, 'url');
  revisarUrlDeLiveKit(url, host);
  const token = exigirTexto(objeto, 'token');
  const sala = exigirTexto(objeto, 'sala');
  return { token, sala, url: livekit ?? url };
}

// Scheme and host name only: ports and paths are left to the content-security
// policy, which refuses them later, when the call connects.
export function revisarUrlDeLiveKit(url: string, host: string): void {
  let analizada: URL;
  try {
    analizada = new URL(url);
  } catch {
    throw new Error('La URL de LiveKit no es válida.');
  }
  if (analizada.protocol !== 'ws:' && analizada.protocol !== 'wss:') {
    throw new Error('La URL de LiveKit tiene que ser ws:// o wss://.');
  }
  // The parser has already lowered the name and put IPv4 addresses in
  // canonical form, on both sides.
  if (analizada.hostname !== host) {
    throw new Error('La URL de LiveKit apunta a un host inesperado.');
  }
}

export interface ClienteDelServicio {
  consultar(ruta: string): Promise<unknown>;
  listarSesiones(): Promise<EntradaDeSesion[]>;
  pedirToken(peticion: PeticionDeToken): Promise<RespuestaDeToken>;
}

// The operations against the service that `destino` names at each call (none:
// every call fails at once, asking nothing; it may be found asynchronously). `rechazo` gives the sentence for a
// server certificate refused just before, if any. The document uses the one
// built on the stored invitation; tests point another at a server of their own.
export function clienteDelServicio(
  destino: () => DestinoDelServicio | null | Promise<DestinoDelServicio | null>,
  rechazo: () => Promise<string | null> = async () => null,
): ClienteDelServicio {
  async function destinoOFallo(): Promise<DestinoDelServicio> {
    const elegido = await destino();
    if (elegido === null) throw new Error(FALTA_LA_INVITACION);
    return elegido;
  }

  // A transport failure reaches the caller as the platform raised it, unless
  // a refused certificate explains it; JSON parse errors do too. A 401 or a
  // 429 gets its own sentence; any other status outside 2xx fails with its
  // body as the message, exactly as sent (possibly empty).
  async function pedir({ base, clave }: DestinoDelServicio, ruta: string): Promise<unknown> {
    let respuesta: Response;
    try {
      respuesta = await fetch(base + ruta, { headers: { Authorization: `Bearer ${clave}` } });
    } catch (fallo) {
      const frase = await rechazo().catch(() => null);
      throw frase === null ? fallo : new Error(frase);
    }
    if (respuesta.status === 401) throw new RechazoDeLaInvitacion(INVITACION_RECHAZADA);
    if (respuesta.status === 429) {
      throw new RechazoDeLaInvitacion(demasiadosIntentos(respuesta.headers.get('Retry-After')));
    }
    if (!respuesta.ok) {
      throw new Error(await respuesta.text());
    }
    return (await respuesta.json()) as unknown;
  }

  async function consultar(ruta: string): Promise<unknown> {
    return pedir(await destinoOFallo(), ruta);
  }

  async function listarSesiones(): Promise<EntradaDeSesion[]> {
    return leerSesiones(await consultar('/sesiones'));
  }

  async function pedirToken(peticion: PeticionDeToken): Promise<RespuestaDeToken> {
    const elegido = await destinoOFallo();
    const consulta = new URLSearchParams();
    consulta.append('nombre', peticion.nombre);
    if (peticion.sala) {
      consulta.append('sala', peticion.sala);
    }
    if (peticion.volver) {
      consulta.append('volver', peticion.volver);
    }
    const respuesta = await pedir(elegido, '/token?' + consulta.toString());
    return leerToken(respuesta, elegido.host ?? new URL(elegido.base).hostname, elegido.livekit);
  }

  return { consultar, listarSesiones, pedirToken };
}

// The document's gateway, asked once: its secret lives as long as the document does.
let pasarela: Promise<string | null> | null = null;

const servicio = clienteDelServicio(
  async () => {
    const invitacion = invitacionGuardada();
    if (invitacion === null) return null;
    if (!enEscritorio()) return destinoDeInvitacion(invitacion);
    pasarela ??= pasarelaAlServidor();
    const direccion = await pasarela;
    return direccion === null ? null : destinoPorLaPasarela(invitacion, direccion);
  },
  () => (enEscritorio() ? rechazoDeCertificado() : Promise.resolve(null)),
);

export function listarSesiones(): Promise<EntradaDeSesion[]> {
  return servicio.listarSesiones();
}

export function pedirToken(peticion: PeticionDeToken): Promise<RespuestaDeToken> {
  return servicio.pedirToken(peticion);
}

// A token asked for a call's new join (call/llamada.ts, renovar): its address and token, or the
// sentence with which the server turned the invitation away, for good. Any other failure is the
// caller's to retry.
export async function comoRenovacion(pedido: Promise<RespuestaDeToken>): Promise<Renovacion> {
  try {
    const { url, token } = await pedido;
    return { url, token };
  } catch (fallo) {
    if (fallo instanceof RechazoDeLaInvitacion) return { rechazo: fallo.message };
    throw fallo;
  }
}
