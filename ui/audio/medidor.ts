// The settings screen's microphone meter: at most one measurement runs, on the
// microphone asked for last. Opening a microphone takes a while, and another id
// can come meanwhile (the device fallback right after the screen opens, quick
// picks in the list), so every start carries a generation: a start that
// completes after a newer one, or after the meter was stopped, is stopped at
// once and its levels are dropped.

import { medirMicrofono, type Detener } from './sondas';

export interface Medidor {
  /** Stops what runs, reports 0, and starts measuring `id`. */
  medir(id: string): void;
  /** Stops what runs and whatever is still starting. */
  detener(): void;
}

const nada: Detener = () => undefined;

export function crearMedidor(alNivel: (nivel: number) => void): Medidor {
  let generacion = 0;
  let detenerActual = nada;

  function detener(): void {
    generacion++;
    const anterior = detenerActual;
    detenerActual = nada;
    anterior();
  }

  function medir(id: string): void {
    detener();
    alNivel(0);
    const propia = generacion;
    medirMicrofono(id, (nivel) => {
      if (propia === generacion) alNivel(nivel);
    }).then(
      (detenerEsta) => {
        if (propia === generacion) detenerActual = detenerEsta;
        else detenerEsta();
      },
      // A microphone that cannot be opened leaves the meter dark.
      () => undefined,
    );
  }

  return { medir, detener };
}

/** Segments of every level meter the page draws (the settings screen's and the call's rows). */
export const SEGMENTOS = 12;

/** The segments' numbers, 1 to SEGMENTOS, for drawing them. */
export const segmentosDelMedidor: readonly number[] = Object.freeze(Array.from({ length: SEGMENTOS }, (_, i) => i + 1));

/** 0 to SEGMENTOS: the level clamped to 0..1 (not a number reads 0), times SEGMENTOS, to the
 * nearest whole, halves up. */
export function segmentosEncendidos(nivel: number): number {
  const acotado = Math.min(1, Math.max(0, Number.isFinite(nivel) ? nivel : 0));
  return Math.floor(acotado * SEGMENTOS + 0.5);
}
