import { problemasDeConfiguracion, type Configuracion } from '../preferencias/configuracion';
import type { Invitacion } from '../preferencias/invitacion';

export type Pantalla = 'configuracion' | 'sesiones' | 'llamada';

// Events the views send up to the shell.
export type EventoDeVista = 'listo' | 'configurar' | 'unida' | 'salida';

// The only ways from one screen to another. The settings screen is left only
// through `listo`, the call screen only through `salida`.
const TRANSICIONES: Readonly<Record<Pantalla, Partial<Record<EventoDeVista, Pantalla>>>> = {
  configuracion: { listo: 'sesiones' },
  sesiones: { configurar: 'configuracion', unida: 'llamada' },
  llamada: { salida: 'sesiones' },
};

export function pantallaInicial(configuracion: Configuracion, invitacion: Invitacion | null): Pantalla {
  return problemasDeConfiguracion(configuracion, invitacion).length === 0 ? 'sesiones' : 'configuracion';
}

// The screen an event leads to, or null when it leads nowhere from here.
export function pantallaSiguiente(actual: Pantalla, evento: EventoDeVista): Pantalla | null {
  return TRANSICIONES[actual][evento] ?? null;
}
