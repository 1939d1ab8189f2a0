// What a screen share takes, where the desktop host lets the user choose. Where its engine
// leaves the choice to the host, the host offers the screens and other programs' windows as the
// share starts, and waits for one choice or a cancel; where it does not, the engine takes the
// whole screen. A plain browser shows its own picker.
import { enEscritorio, escucharEvento, invocar } from './anfitrion';

export type TipoDeFuente = 'pantalla' | 'ventana';

export interface FuenteParaCompartir {
  tipo: TipoDeFuente;
  // The row in the host's list; sent back as it came.
  fila: number;
  // Text as the system gives it (a window's title): shown as text, never as markup.
  nombre: string;
}

// 'escritorio': the desktop's own picker, through the host (a Wayland session).
export type FormaDeCompartir = 'selector' | 'pantalla-entera' | 'navegador' | 'escritorio';

// Whether the host gives a share's sound itself (Linux): if not, why, in a line for the panel.
// null where the engine's own capture decides (a browser, Windows).
export interface SonidoDelAnfitrion {
  disponible: boolean;
  motivo: string;
}

export interface ComparticionDelAnfitrion {
  forma: FormaDeCompartir;
  sonido: SonidoDelAnfitrion | null;
}

function leerSonido(valor: unknown): SonidoDelAnfitrion | null {
  if (typeof valor !== 'object' || valor === null) return null;
  const { disponible, motivo } = valor as Record<string, unknown>;
  if (typeof disponible !== 'boolean' || typeof motivo !== 'string') return null;
  // A host that cannot and says nothing leaves it to the engine (Windows).
  if (!disponible && motivo === '') return null;
  return { disponible, motivo };
}

export const EVENTO_FUENTES = 'fuentes-para-compartir';

export async function formaDeCompartir(): Promise<ComparticionDelAnfitrion> {
  if (!enEscritorio()) return { forma: 'navegador', sonido: null };
  const respuesta = (await invocar('forma_de_compartir')) as Record<string, unknown> | null;
  const dicha = respuesta?.['forma'];
  // Only a host that says it asks gets asked; any other answer is the engine's own whole screen.
  const forma = dicha === 'selector' || dicha === 'escritorio' ? dicha : 'pantalla-entera';
  return { forma, sonido: leerSonido(respuesta?.['sonido']) };
}

function esFuente(valor: unknown): valor is FuenteParaCompartir {
  if (typeof valor !== 'object' || valor === null) return false;
  const { tipo, fila, nombre } = valor as Record<string, unknown>;
  return (tipo === 'pantalla' || tipo === 'ventana') && Number.isInteger(fila) && typeof nombre === 'string';
}

// The sources in an event's payload; null for a payload that is not a list of them.
export function leerFuentes(carga: unknown): FuenteParaCompartir[] | null {
  const fuentes = typeof carga === 'object' && carga !== null ? (carga as Record<string, unknown>)['fuentes'] : undefined;
  if (!Array.isArray(fuentes) || !fuentes.every(esFuente)) return null;
  return fuentes.map(({ tipo, fila, nombre }) => ({ tipo, fila, nombre }));
}

/** Calls `manejador` with each list the host offers; resolves with the remover. */
export function escucharFuentes(manejador: (fuentes: FuenteParaCompartir[]) => void): Promise<() => void> {
  return escucharEvento(EVENTO_FUENTES, (carga) => {
    const fuentes = leerFuentes(carga);
    if (fuentes !== null) manejador(fuentes);
  });
}

/** Fails with the host's sentence when the choice is no longer there; nothing is shared then. */
export async function elegirFuente(fuente: FuenteParaCompartir): Promise<void> {
  await invocar('elegir_fuente', { tipo: fuente.tipo, fila: fuente.fila, nombre: fuente.nombre });
}

/** Nothing is shared for the share that was starting. */
export async function cancelarFuente(): Promise<void> {
  await invocar('cancelar_fuente');
}
