// The share the desktop host takes itself, where its engine cannot: on a Wayland session the
// desktop's own picker, whose frames the host hands over its loopback channel; and, on Linux,
// the other programs' sound as a virtual microphone. See ui/call/imagenesDelEscritorio.ts for
// the frames' side.
import { escucharEvento, invocar } from './anfitrion';

export const EVENTO_PANTALLA = 'pantalla-del-escritorio';

// The user closed the desktop's dialog without choosing: nothing is shared, nothing is said.
export class EleccionCancelada extends Error {
  constructor() {
    super('Cancelado en el diálogo del escritorio.');
    this.name = 'EleccionCancelada';
  }
}

export type AvisoDePantalla = { estado: 'lista'; direccion: string } | { estado: 'cancelada' } | { estado: 'fallo'; mensaje: string };

export function leerAvisoDePantalla(carga: unknown): AvisoDePantalla | null {
  if (typeof carga !== 'object' || carga === null) return null;
  const { estado, direccion, mensaje } = carga as Record<string, unknown>;
  if (estado === 'lista' && typeof direccion === 'string' && direccion.startsWith('ws://127.0.0.1:')) {
    return { estado, direccion };
  }
  if (estado === 'cancelada') return { estado };
  if (estado === 'fallo' && typeof mensaje === 'string') return { estado, mensaje };
  return null;
}

export interface PantallaPedida {
  // The host's channel of this share's frames.
  direccion: string;
  // Ends the share in the host and its portal session; harmless twice.
  parar: () => Promise<void>;
}

// Asks the desktop. Resolves once the stream runs; rejects with EleccionCancelada, or with the
// host's sentence. `alTerminar` hears a stop the desktop decided after that (its own stop
// button, the shared window closed), once; not a stop asked through `parar`.
export async function pedirPantallaAlEscritorio(alTerminar: (motivo: string) => void): Promise<PantallaPedida> {
  let resolver: (direccion: string) => void = () => {};
  let rechazar: (error: Error) => void = () => {};
  const lista = new Promise<string>((si, no) => {
    resolver = si;
    rechazar = no;
  });
  let enCurso = false;
  let terminada = false;
  const dejarDeEscuchar = await escucharEvento(EVENTO_PANTALLA, (carga) => {
    const aviso = leerAvisoDePantalla(carga);
    if (aviso === null || terminada) return;
    if (aviso.estado === 'lista') {
      enCurso = true;
      resolver(aviso.direccion);
      return;
    }
    terminada = true;
    dejarDeEscuchar();
    if (!enCurso) rechazar(aviso.estado === 'cancelada' ? new EleccionCancelada() : new Error(aviso.mensaje));
    else if (aviso.estado === 'fallo') alTerminar(aviso.mensaje);
  });
  const parar = async (): Promise<void> => {
    if (terminada) return;
    terminada = true;
    dejarDeEscuchar();
    await invocar('parar_escritorio');
  };
  try {
    await invocar('compartir_escritorio');
    return { direccion: await lista, parar };
  } catch (error) {
    terminada = true;
    dejarDeEscuchar();
    throw error;
  }
}

// The label of the virtual microphone that carries the other programs' sound; fails with the
// host's sentence.
export async function abrirSonidoDePantalla(): Promise<string> {
  const respuesta = (await invocar('abrir_sonido_de_pantalla')) as Record<string, unknown> | null;
  const etiqueta = respuesta?.['etiqueta'];
  if (typeof etiqueta !== 'string' || etiqueta === '') throw new Error('El anfitrión no dio el sonido de la pantalla.');
  return etiqueta;
}

export async function cerrarSonidoDePantalla(): Promise<void> {
  await invocar('cerrar_sonido_de_pantalla');
}
