// The user's settings record: its defaults, how it is kept in local storage,
// when it is good enough (with the group's invitation) to leave the settings
// screen, and what it asks of the microphone.
import { guardarJson, leerJson } from './almacen';
import type { Invitacion } from './invitacion';

export interface Configuracion {
  nombre: string;
  microfonoId: string;
  altavozId: string;
  supresionRuido: boolean;
  atajoSilenciar: string;
}

// Audio track constraints for the microphone capture: these five and no others.
export interface RestriccionesDeCaptura {
  deviceId: string;
  echoCancellation: true;
  noiseSuppression: boolean;
  autoGainControl: false;
  voiceIsolation: false;
}

export const CLAVE_CONFIGURACION = 'moltrex.configuracion';

export const FALTA_LA_INVITACION = 'Falta la invitación del grupo.';

// Stands for the system's default device of a kind.
export const DISPOSITIVO_POR_DEFECTO = 'default';

const LARGO_MAXIMO_DEL_NOMBRE = 24;

export function configuracionPorDefecto(): Configuracion {
  return {
    nombre: '',
    microfonoId: DISPOSITIVO_POR_DEFECTO,
    altavozId: DISPOSITIVO_POR_DEFECTO,
    supresionRuido: true,
    atajoSilenciar: '',
  };
}

// Builds a record from any value, typically parsed JSON: members that are
// missing or of the wrong type take their defaults, other members are dropped.
// Values are taken as they are (no trimming, no limits).
export function normalizarConfiguracion(valor?: unknown): Configuracion {
  const base = configuracionPorDefecto();
  if (typeof valor !== 'object' || valor === null) return base;
  const miembros = valor as Record<string, unknown>;
  const texto = (clave: keyof Configuracion, defecto: string): string => {
    const v = miembros[clave];
    return typeof v === 'string' ? v : defecto;
  };
  return {
    nombre: texto('nombre', base.nombre),
    microfonoId: texto('microfonoId', base.microfonoId),
    altavozId: texto('altavozId', base.altavozId),
    supresionRuido: typeof miembros.supresionRuido === 'boolean' ? miembros.supresionRuido : base.supresionRuido,
    atajoSilenciar: texto('atajoSilenciar', base.atajoSilenciar),
  };
}

// Never fails: unavailable storage or unreadable text yields the defaults, and
// a bad stored value is left in place until the next save.
export function cargarConfiguracion(): Configuracion {
  return normalizarConfiguracion(leerJson(CLAVE_CONFIGURACION));
}

// Never fails: when storage refuses the write the caller keeps using the record
// it holds, and the previous stored value stays.
export function guardarConfiguracion(configuracion: Configuracion): void {
  // A fresh object in member order, so the stored text holds exactly the five
  // members in that order whatever the given object carries.
  const registro: Configuracion = {
    nombre: configuracion.nombre,
    microfonoId: configuracion.microfonoId,
    altavozId: configuracion.altavozId,
    supresionRuido: configuracion.supresionRuido,
    atajoSilenciar: configuracion.atajoSilenciar,
  };
  guardarJson(CLAVE_CONFIGURACION, registro);
}

// Messages in the order the checks run; an empty list means valid. The name is
// judged trimmed (String.prototype.trim: white space, Zs, line terminators,
// U+FEFF) and measured in UTF-16 code units; the record is not changed. Without
// an invitation the page cannot reach the group, so it counts as one more problem.
export function problemasDeConfiguracion(configuracion: Configuracion, invitacion: Invitacion | null): string[] {
  const problemas: string[] = [];
  const nombre = configuracion.nombre.trim();
  if (nombre.length === 0) {
    problemas.push('Escribe tu nombre para que el grupo sepa quién habla.');
  } else if (nombre.length > LARGO_MAXIMO_DEL_NOMBRE) {
    problemas.push(`El nombre admite hasta ${LARGO_MAXIMO_DEL_NOMBRE} caracteres.`);
  }
  if (configuracion.atajoSilenciar === '') {
    problemas.push('Elige un atajo para silenciarte.');
  }
  if (invitacion === null) {
    problemas.push(FALTA_LA_INVITACION);
  }
  return problemas;
}

// The device id goes as a plain value: a preference, not an exact requirement.
export function restriccionesDeCaptura(configuracion: Configuracion): RestriccionesDeCaptura {
  return {
    deviceId: configuracion.microfonoId,
    echoCancellation: true,
    noiseSuppression: configuracion.supresionRuido,
    autoGainControl: false,
    voiceIsolation: false,
  };
}

// Falls back to the default device when the chosen one is no longer present.
export function elegirDispositivo(id: string, presentes: readonly string[]): string {
  return presentes.includes(id) ? id : DISPOSITIVO_POR_DEFECTO;
}
