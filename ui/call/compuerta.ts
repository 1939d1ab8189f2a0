// The gate of the microphone's path: whether what the microphone hears is sent right now. In
// push-to-talk it is open while the key is held and for a release tail after (a press within
// the tail keeps it open); in always-on mode with a threshold it opens at once when the level
// reaches the threshold and closes after half a second below it; always-on without one keeps it
// open. Mute wins over everything. Pure: the caller gives the time.

export type ModoDeCompuerta = 'siempre' | 'pulsar';

export interface AjustesDeCompuerta {
  modo: ModoDeCompuerta;
  colaMs: number;
  // The meter's level (0..1); null is no threshold.
  umbral: number | null;
}

// How long the level must stay below the threshold before the gate closes.
export const ESPERA_BAJO_UMBRAL_MS = 500;

// Whether the gate ever closes an unmuted microphone: in push-to-talk, and with a threshold.
export function cierraLaVoz(ajustes: AjustesDeCompuerta): boolean {
  return ajustes.modo === 'pulsar' || ajustes.umbral !== null;
}

export interface Compuerta {
  tecla(abajo: boolean, ahora: number): void;
  nivel(valor: number, ahora: number): void;
  silencio(silenciado: boolean): void;
  abierta(ahora: number): boolean;
}

export function crearCompuerta(ajustes: AjustesDeCompuerta): Compuerta {
  let abajo = false;
  let soltadaEn = Number.NEGATIVE_INFINITY;
  let vozEn = Number.NEGATIVE_INFINITY;
  let silenciado = false;
  return {
    tecla(nueva, ahora) {
      if (abajo && !nueva) soltadaEn = ahora;
      abajo = nueva;
    },
    nivel(valor, ahora) {
      if (ajustes.umbral !== null && valor >= ajustes.umbral) vozEn = ahora;
    },
    silencio(nuevo) {
      silenciado = nuevo;
    },
    abierta(ahora) {
      if (silenciado) return false;
      if (ajustes.modo === 'pulsar') return abajo || ahora - soltadaEn < ajustes.colaMs;
      if (ajustes.umbral === null) return true;
      return ahora - vozEn < ESPERA_BAJO_UMBRAL_MS;
    },
  };
}
