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

export type FormaDeCompartir = 'selector' | 'pantalla-entera' | 'navegador';

export const EVENTO_FUENTES = 'fuentes-para-compartir';

export async function formaDeCompartir(): Promise<FormaDeCompartir> {
  if (!enEscritorio()) return 'navegador';
  const respuesta = (await invocar('forma_de_compartir')) as Record<string, unknown> | null;
  // Only a host that says it asks gets asked; any other answer is the engine's own whole screen.
  return respuesta?.['forma'] === 'selector' ? 'selector' : 'pantalla-entera';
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
