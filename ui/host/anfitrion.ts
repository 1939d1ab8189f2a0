// The one way to the desktop host. The host places the bridge object
// `window.__moltrex` into the page before any of the page's scripts run; its
// presence is what tells that the document runs inside the desktop app.

export type EstadoDeAtajo = 'Pressed' | 'Released';

export interface EventoDeAtajo {
  atajo: string;
  estado: EstadoDeAtajo;
}

export interface PuenteAnfitrion {
  /** Rejects with an Error whose message is the host's error text. */
  invocar(orden: string, argumentos: Record<string, unknown>): Promise<unknown>;
  /** Resolves to the listener's id, for `dejarDeEscuchar`. */
  escuchar(evento: string, manejador: (carga: unknown) => void): Promise<number>;
  dejarDeEscuchar(evento: string, id: number): Promise<void>;
  /** Rejects with an Error naming the problem if a shortcut cannot be registered. */
  registrarAtajos(atajos: string[], manejador: (evento: EventoDeAtajo) => void): Promise<void>;
  anularAtajos(atajos: string[]): Promise<void>;
}

declare global {
  interface Window {
    __moltrex?: PuenteAnfitrion;
  }
}

export const FUERA_DEL_ESCRITORIO = 'Solo disponible en la aplicación de escritorio.';

// Looked up once, when the script loads: the host injects it before that or never.
const puente: PuenteAnfitrion | undefined = typeof window === 'undefined' ? undefined : window.__moltrex;

export function enEscritorio(): boolean {
  return puente !== undefined;
}

function puenteOFallo(): PuenteAnfitrion {
  if (puente === undefined) throw new Error(FUERA_DEL_ESCRITORIO);
  return puente;
}

/** Runs a host command; fails with the host's error text. */
export async function invocar(orden: string, argumentos: Record<string, unknown> = {}): Promise<unknown> {
  return puenteOFallo().invocar(orden, argumentos);
}

/**
 * Listens to a host event. Resolves once the listening is in force, with a
 * remover that stops it without waiting; a failure to stop is dropped.
 */
export async function escucharEvento(evento: string, manejador: (carga: unknown) => void): Promise<() => void> {
  const p = puenteOFallo();
  const id = await p.escuchar(evento, manejador);
  return () => {
    p.dejarDeEscuchar(evento, id).catch(() => {});
  };
}

/**
 * Registers one system-wide shortcut string as it stands. Resolves once it is
 * registered, with a remover that unregisters it and completes when done.
 */
export async function registrarAtajoGlobal(atajo: string, manejador: (evento: EventoDeAtajo) => void): Promise<() => Promise<void>> {
  const p = puenteOFallo();
  await p.registrarAtajos([atajo], manejador);
  return () => p.anularAtajos([atajo]);
}

// Whether the host can bind a shortcut string here, and how: it is the one judge of key names and
// of what its key watcher can follow.

export const ORDEN_COMPROBAR_ATAJO = 'comprobar_atajo';

/** Where nothing hears keys pressed in other programs, the host says so: the window listens. */
export const SOLO_LA_VENTANA = 'ventana';

function soloLaVentana(respuesta: unknown): boolean {
  return typeof respuesta === 'object' && respuesta !== null && (respuesta as Record<string, unknown>)['ventana'] === true;
}

/**
 * The virtual-key codes the host's key watcher follows for `atajo`, null when it is a
 * system-wide shortcut, or SOLO_LA_VENTANA. Fails with the host's Spanish sentence when it
 * cannot be bound here.
 */
export async function comprobarAtajo(atajo: string): Promise<readonly number[] | null | typeof SOLO_LA_VENTANA> {
  const respuesta: unknown = await invocar(ORDEN_COMPROBAR_ATAJO, { atajo });
  if (soloLaVentana(respuesta)) return SOLO_LA_VENTANA;
  const vigilar = typeof respuesta === 'object' && respuesta !== null ? (respuesta as Record<string, unknown>)['vigilar'] : undefined;
  if (vigilar === null) return null;
  if (Array.isArray(vigilar) && vigilar.length > 0 && vigilar.every((c) => Number.isInteger(c))) {
    return vigilar as number[];
  }
  throw new Error('La aplicación de escritorio no dijo cómo usar el atajo.');
}

// The key-combination watcher: the host watches the given virtual-key codes
// (an empty list stops it) and emits `atajo-de-teclas` each time all are held.

export const ORDEN_VIGILAR_TECLAS = 'vigilar_teclas';
export const EVENTO_ATAJO_DE_TECLAS = 'atajo-de-teclas';

export async function vigilarTeclas(teclas: readonly number[]): Promise<void> {
  await invocar(ORDEN_VIGILAR_TECLAS, { teclas: [...teclas] });
}

export function escucharAtajoDeTeclas(manejador: () => void): Promise<() => void> {
  return escucharEvento(EVENTO_ATAJO_DE_TECLAS, () => manejador());
}

// The group's invitation, which the host keeps in its profile: it builds the document's
// policy from its address and checks the server's certificate against its pin.

// The text in member `campo` of a command's answer: null when that member holds no text; an
// answer that is no object fails.
async function textoDeRespuesta(orden: string, campo: string): Promise<string | null> {
  const valor = ((await invocar(orden)) as Record<string, unknown>)[campo];
  return typeof valor === 'string' ? valor : null;
}

/** The stored code as the host gives it, or null when it holds none. */
export function leerInvitacionDelAnfitrion(): Promise<string | null> {
  return textoDeRespuesta('leer_invitacion', 'codigo');
}

/**
 * Stores a code; fails with the host's text when it refuses it. When the code is a new one,
 * the host loads the document again, under the policy for its address, shortly after answering.
 */
export async function guardarInvitacionEnAnfitrion(codigo: string): Promise<void> {
  await invocar('guardar_invitacion', { codigo });
}

/**
 * The host's gateway to the group's server for this document ("http://127.0.0.1:PORT/SECRET"),
 * or null while it has none: the page reaches the server only through it, and the host checks
 * the server's key on every connection it makes there.
 */
export function pasarelaAlServidor(): Promise<string | null> {
  return textoDeRespuesta('pasarela_al_servidor', 'direccion');
}

/** The host's Spanish sentence for a server certificate it refused in the last seconds, if any. */
export function rechazoDeCertificado(): Promise<string | null> {
  return textoDeRespuesta('rechazo_de_certificado', 'mensaje');
}

// The push-to-talk key: the host hears it from now on ("" stops), checking it against the mute
// shortcut, and emits `tecla-para-hablar` {abajo} on each change.

export const ORDEN_VIGILAR_TECLA_PARA_HABLAR = 'vigilar_tecla_para_hablar';
export const EVENTO_TECLA_PARA_HABLAR = 'tecla-para-hablar';

/** False where nothing hears keys pressed in other programs: the window is to listen. */
export async function vigilarTeclaParaHablar(atajo: string, atajoSilenciar: string): Promise<boolean> {
  return !soloLaVentana(await invocar(ORDEN_VIGILAR_TECLA_PARA_HABLAR, { atajo, silenciar: atajoSilenciar }));
}

export function escucharTeclaParaHablar(alCambiar: (abajo: boolean) => void): Promise<() => void> {
  return escucharEvento(EVENTO_TECLA_PARA_HABLAR, (carga) => {
    const abajo = typeof carga === 'object' && carga !== null ? (carga as Record<string, unknown>)['abajo'] : undefined;
    if (typeof abajo === 'boolean') alCambiar(abajo);
  });
}

/** The watcher's codes for the push-to-talk key; fails with the host's Spanish sentence. */
export async function comprobarTeclaParaHablar(atajo: string, atajoSilenciar: string): Promise<readonly number[]> {
  const respuesta: unknown = await invocar(ORDEN_COMPROBAR_ATAJO, { atajo, paraHablar: true, silenciar: atajoSilenciar });
  const vigilar = typeof respuesta === 'object' && respuesta !== null ? (respuesta as Record<string, unknown>)['vigilar'] : undefined;
  if (Array.isArray(vigilar) && vigilar.length > 0 && vigilar.every((c) => Number.isInteger(c))) {
    return vigilar as number[];
  }
  throw new Error('La aplicación de escritorio no dijo cómo leer la tecla para hablar.');
}

// How the host hears the shortcuts while another program has the focus, as the session lets it:
// X11 or Windows on their own; the desktop's portal, which owns the keys and tells which it chose;
// commands the user binds in the desktop; or nothing at all.

export type FormaDeAtajos =
  | { forma: 'x11' | 'windows' }
  | { forma: 'portal'; disparadores: Readonly<Record<string, string>>; configurable: boolean; pendiente: boolean; error?: string }
  | { forma: 'orden'; lineas: readonly string[] }
  | { forma: 'ninguna' };

export const EVENTO_ATAJOS_CAMBIADOS = 'atajos-cambiados';

function textos(valor: unknown): string[] {
  return Array.isArray(valor) ? valor.filter((v): v is string => typeof v === 'string') : [];
}

/** What the host says of its form; an answer it cannot read counts as no form. */
export async function formaDeAtajos(): Promise<FormaDeAtajos> {
  const respuesta = (await invocar('forma_de_atajos')) as Record<string, unknown> | null;
  const r = typeof respuesta === 'object' && respuesta !== null ? respuesta : {};
  switch (r['forma']) {
    case 'x11':
    case 'windows':
      return { forma: r['forma'] };
    case 'portal': {
      const crudos =
        typeof r['disparadores'] === 'object' && r['disparadores'] !== null ? (r['disparadores'] as Record<string, unknown>) : {};
      const disparadores: Record<string, string> = {};
      for (const [id, texto] of Object.entries(crudos)) if (typeof texto === 'string') disparadores[id] = texto;
      return {
        forma: 'portal',
        disparadores,
        configurable: r['configurable'] === true,
        pendiente: r['pendiente'] === true,
        ...(typeof r['error'] === 'string' ? { error: r['error'] } : {}),
      };
    }
    case 'orden':
      return { forma: 'orden', lineas: textos(r['lineas']) };
    default:
      return { forma: 'ninguna' };
  }
}

/** `alCambiar` each time the desktop reports other keys or the binding ends. */
export function escucharCambioDeAtajos(alCambiar: () => void): Promise<() => void> {
  return escucharEvento(EVENTO_ATAJOS_CAMBIADOS, () => alCambiar());
}

/** Opens the desktop's own dialog for the shortcuts; fails with the host's sentence. */
export async function configurarAtajos(): Promise<void> {
  await invocar('configurar_atajos');
}

// The window's own way out where the desktop has no notification area to hold the tray's "Salir".

export async function hayBandeja(): Promise<boolean> {
  const respuesta = (await invocar('hay_bandeja')) as Record<string, unknown> | null;
  return respuesta?.['bandeja'] === true;
}

export async function salir(): Promise<void> {
  await invocar('salir');
}
