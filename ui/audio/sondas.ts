// The audio probes of the settings screen: the devices with readable names, the
// live level of a microphone, and a short test recording. All of it sits on the
// platform's media interfaces; failures are the platform's own errors.

import type { RestriccionesDeCaptura } from '../preferencias/configuracion';

export interface EntradaDeDispositivo {
  /** The platform's `deviceId`, opaque. */
  id: string;
  nombre: string;
}

export interface ListasDeDispositivos {
  microfonos: EntradaDeDispositivo[];
  altavoces: EntradaDeDispositivo[];
}

/** Ends a running level measurement. */
export type Detener = () => void;

export const SIN_NOMBRE = 'Dispositivo sin nombre';

const TAMANO_FFT = 1024;
// −60 dBFS and below read as silence.
const PISO_DB = -60;

function soltar(captura: MediaStream): void {
  for (const pista of captura.getTracks()) pista.stop();
}

function entrada(dispositivo: MediaDeviceInfo): EntradaDeDispositivo {
  return { id: dispositivo.deviceId, nombre: dispositivo.label === '' ? SIN_NOMBRE : dispositivo.label };
}

/**
 * Microphones and outputs in the platform's order, every entry it reports.
 * Labels are revealed only to a document granted microphone access, so a
 * capture is opened for the permission and closed at once; refusal fails here.
 */
export async function listarDispositivos(): Promise<ListasDeDispositivos> {
  soltar(await navigator.mediaDevices.getUserMedia({ audio: true }));
  const dispositivos = await navigator.mediaDevices.enumerateDevices();
  return {
    microfonos: dispositivos.filter((d) => d.kind === 'audioinput').map(entrada),
    altavoces: dispositivos.filter((d) => d.kind === 'audiooutput').map(entrada),
  };
}

/** Root mean square; samples that are not finite count as 0 but still count. */
export function valorEficaz(muestras: ArrayLike<number>): number {
  const n = muestras.length;
  if (n === 0) return 0;
  let suma = 0;
  for (let i = 0; i < n; i++) {
    const m = muestras[i]!;
    // m − m is 0 exactly for a finite m (NaN and ±Infinity give NaN). Unlike
    // Number.isFinite it keeps the number unboxed in every V8 tier: the meter's
    // step, once V8's mid tier compiled it, boxed every sample there (12 KB a
    // frame, measured with bench/medidor).
    if (m - m === 0) suma += m * m;
  }
  return Math.sqrt(suma / n);
}

/** 0 at −60 dBFS and below, 1 at full scale, linear in decibels between. */
export function nivelDeMedidor(eficaz: number): number {
  // Not above 0 (NaN included), or infinite; written without Number.isFinite
  // for the reason given in valorEficaz.
  if (!(eficaz > 0) || eficaz - eficaz !== 0) return 0;
  const db = 20 * Math.log10(eficaz);
  return Math.min(1, Math.max(0, (db - PISO_DB) / -PISO_DB));
}

/**
 * Reports the microphone's level once per animation frame until stopped. The
 * first level is reported before this completes. The microphone is not heard:
 * the analyser leads nowhere. Each step reuses one sample buffer and allocates
 * nothing. Fails when the microphone cannot be opened.
 */
export async function medirMicrofono(id: string, alNivel: (nivel: number) => void): Promise<Detener> {
  // The id is a preference: an absent device falls back to another.
  const captura = await navigator.mediaDevices.getUserMedia({
    audio: { deviceId: id, autoGainControl: false },
  });
  let contexto: AudioContext | undefined;
  try {
    contexto = new AudioContext();
    const analizador = contexto.createAnalyser();
    analizador.fftSize = TAMANO_FFT;
    contexto.createMediaStreamSource(captura).connect(analizador);
    const muestras = new Float32Array(TAMANO_FFT);
    const abierto = contexto;
    let pedido = 0;
    let detenido = false;

    const paso = (): void => {
      analizador.getFloatTimeDomainData(muestras);
      alNivel(nivelDeMedidor(valorEficaz(muestras)));
      // The callback may have stopped the measurement.
      if (!detenido) pedido = requestAnimationFrame(paso);
    };
    paso();

    return () => {
      if (detenido) return;
      detenido = true;
      cancelAnimationFrame(pedido);
      soltar(captura);
      abierto.close().catch(() => undefined);
    };
  } catch (fallo) {
    soltar(captura);
    contexto?.close().catch(() => undefined);
    throw fallo;
  }
}

/**
 * Records `ms` milliseconds from the microphone, counted from the moment it is
 * open, in the recorder's own format. The microphone is released before the
 * clip is returned.
 */
export async function grabarPrueba(restricciones: RestriccionesDeCaptura, ms: number): Promise<Blob> {
  const captura = await navigator.mediaDevices.getUserMedia({ audio: restricciones });
  try {
    const grabadora = new MediaRecorder(captura);
    const trozos: Blob[] = [];
    grabadora.addEventListener('dataavailable', (evento) => trozos.push(evento.data));
    const detenida = new Promise<void>((resolver, rechazar) => {
      grabadora.addEventListener('stop', () => resolver(), { once: true });
      grabadora.addEventListener('error', (evento) => rechazar(errorDeGrabadora(evento)), { once: true });
    });
    // Awaited below; until then a failure must not count as unhandled.
    detenida.catch(() => undefined);
    grabadora.start();
    await new Promise<void>((resolver) => setTimeout(resolver, ms));
    grabadora.stop();
    await detenida;
    return new Blob(trozos, { type: grabadora.mimeType });
  } finally {
    soltar(captura);
  }
}

function errorDeGrabadora(evento: Event): unknown {
  const error = (evento as Event & { error?: unknown }).error;
  return error ?? new Error('La grabadora falló.');
}
