// The voice choices kept beside the settings record (whose five-member form stays as it is):
// the microphone's mode, the push-to-talk key and its release tail, the voice-activity
// threshold, the join/leave and push-to-talk cues, and the noise suppression. Missing or
// unreadable values take their defaults.
import { CLAVE_CONFIGURACION, normalizarConfiguracion, type Configuracion } from './configuracion';
import { guardarJson, leerJson } from './almacen';

export type ModoDeMicrofono = 'siempre' | 'pulsar';
export type Supresion = 'fuerte' | 'navegador' | 'ninguna';

export interface PreferenciasDeVoz {
  modo: ModoDeMicrofono;
  // A shortcut string (teclas/atajos.ts); empty until one is recorded.
  atajoHablar: string;
  // How long the microphone stays open after the push-to-talk key comes up.
  colaMs: number;
  // The meter's level (0..1) below which "Hablar siempre" closes the path; null is off.
  umbral: number | null;
  avisosDeEntrada: boolean;
  avisosDePulsar: boolean;
  supresion: Supresion;
}

export const CLAVE_VOZ = 'moltrex.voz';
export const COLA_MAXIMA_MS = 1000;
export const SUPRESIONES: readonly Supresion[] = ['fuerte', 'navegador', 'ninguna'];

export function vozPorDefecto(): PreferenciasDeVoz {
  return {
    modo: 'siempre',
    atajoHablar: '',
    colaMs: 250,
    umbral: null,
    avisosDeEntrada: true,
    avisosDePulsar: false,
    // The browser's, as before this choice existed: the strong one costs a model run on every
    // 10 ms of the microphone, and is there for whoever picks it.
    supresion: 'navegador',
  };
}

// `anterior` is the settings record when one is stored: without a suppression choice of its
// own, its browser-suppression switch decides (true the browser's, false none).
export function normalizarVoz(valor: unknown, anterior?: Pick<Configuracion, 'supresionRuido'>): PreferenciasDeVoz {
  const base = vozPorDefecto();
  if (anterior !== undefined) base.supresion = anterior.supresionRuido ? 'navegador' : 'ninguna';
  if (typeof valor !== 'object' || valor === null) return base;
  const m = valor as Record<string, unknown>;
  const umbral = m.umbral;
  return {
    modo: m.modo === 'pulsar' || m.modo === 'siempre' ? m.modo : base.modo,
    atajoHablar: typeof m.atajoHablar === 'string' ? m.atajoHablar : base.atajoHablar,
    colaMs:
      typeof m.colaMs === 'number' && Number.isInteger(m.colaMs) && m.colaMs >= 0 && m.colaMs <= COLA_MAXIMA_MS ? m.colaMs : base.colaMs,
    umbral: umbral === null || (typeof umbral === 'number' && umbral > 0 && umbral <= 1) ? umbral : base.umbral,
    avisosDeEntrada: typeof m.avisosDeEntrada === 'boolean' ? m.avisosDeEntrada : base.avisosDeEntrada,
    avisosDePulsar: typeof m.avisosDePulsar === 'boolean' ? m.avisosDePulsar : base.avisosDePulsar,
    supresion: SUPRESIONES.includes(m.supresion as Supresion) ? (m.supresion as Supresion) : base.supresion,
  };
}

// Never fails: unavailable storage or unreadable text yields the defaults. A stored settings
// record stands for a user from before these choices: its suppression switch is their choice.
export function cargarVoz(): PreferenciasDeVoz {
  const registro = leerJson(CLAVE_CONFIGURACION);
  const anterior = registro === undefined ? undefined : normalizarConfiguracion(registro);
  return normalizarVoz(leerJson(CLAVE_VOZ), anterior);
}

export function guardarVoz(voz: PreferenciasDeVoz): void {
  const registro: PreferenciasDeVoz = {
    modo: voz.modo,
    atajoHablar: voz.atajoHablar,
    colaMs: voz.colaMs,
    umbral: voz.umbral,
    avisosDeEntrada: voz.avisosDeEntrada,
    avisosDePulsar: voz.avisosDePulsar,
    supresion: voz.supresion,
  };
  guardarJson(CLAVE_VOZ, registro);
}

// The choices a join carries: a capture that asks for no noise suppression (the settings
// record's switch off) gets none, whichever kind the choices name.
export function vozParaLaCaptura(voz: PreferenciasDeVoz, captura: { noiseSuppression: boolean }): PreferenciasDeVoz {
  return captura.noiseSuppression ? voz : { ...voz, supresion: 'ninguna' };
}

// The settings record's switch that older readers understand: the browser's suppression.
export function supresionDelNavegador(supresion: Supresion): boolean {
  return supresion === 'navegador';
}

// What keeps "Pulsar para hablar" from being used: no key recorded.
export function problemasDeVoz(voz: PreferenciasDeVoz): string[] {
  return voz.modo === 'pulsar' && voz.atajoHablar === '' ? ['Elige una tecla para hablar.'] : [];
}
