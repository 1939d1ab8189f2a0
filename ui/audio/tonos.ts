// The sounds the app makes itself, synthesised on each use as small mono
// 16-bit PCM WAV files, and the one way to play a clip on a chosen output.

import { DISPOSITIVO_POR_DEFECTO } from '../preferencias/configuracion';

export interface TonosDeAviso {
  /** Falling pair, after the microphone was muted. */
  silenciar: readonly number[];
  /** Rising pair, after the microphone was opened again. */
  activar: readonly number[];
  /** Rising pair a fifth apart, higher than the mute cues: someone else entered the call. */
  entrada: readonly number[];
  /** The same pair falling: someone else left the call. */
  salida: readonly number[];
  /** Single short notes for the push-to-talk key, when chosen. */
  pulsar: readonly number[];
  soltar: readonly number[];
}

export const tonosDeAviso: Readonly<TonosDeAviso> = Object.freeze({
  silenciar: Object.freeze([660, 440]),
  activar: Object.freeze([440, 660]),
  entrada: Object.freeze([587, 880]),
  salida: Object.freeze([880, 587]),
  pulsar: Object.freeze([990]),
  soltar: Object.freeze([740]),
});

const ESCALA_COMPLETA = 32767;
const LARGO_DE_CABECERA = 44;

interface Tono {
  tasa: number;
  muestras: number;
  fundido: number;
  amplitud: number;
}

// 60 ms per frequency with 8 ms fades, at 24 kHz.
const AVISO: Tono = { tasa: 24000, muestras: 1440, fundido: 192, amplitud: 0.18 };
// 0.4 s of 440 Hz with 20 ms fades, at 48 kHz.
const PRUEBA: Tono = { tasa: 48000, muestras: 19200, fundido: 960, amplitud: 0.3 };
const FRECUENCIA_DE_PRUEBA = 440;

function escribirTexto(vista: DataView, desplazamiento: number, texto: string): void {
  for (let i = 0; i < texto.length; i++) vista.setUint8(desplazamiento + i, texto.charCodeAt(i));
}

function nuevoWav(tasa: number, muestras: number): { bytes: Uint8Array<ArrayBuffer>; vista: DataView } {
  const tamanoDeDatos = 2 * muestras;
  const bytes = new Uint8Array(LARGO_DE_CABECERA + tamanoDeDatos);
  const vista = new DataView(bytes.buffer);
  escribirTexto(vista, 0, 'RIFF');
  vista.setUint32(4, 36 + tamanoDeDatos, true);
  escribirTexto(vista, 8, 'WAVE');
  escribirTexto(vista, 12, 'fmt ');
  vista.setUint32(16, 16, true); // size of the format block
  vista.setUint16(20, 1, true); // PCM
  vista.setUint16(22, 1, true); // one channel
  vista.setUint32(24, tasa, true);
  vista.setUint32(28, tasa * 2, true); // bytes per second
  vista.setUint16(32, 2, true); // bytes per sample frame
  vista.setUint16(34, 16, true); // bits per sample
  escribirTexto(vista, 36, 'data');
  vista.setUint32(40, tamanoDeDatos, true);
  return { bytes, vista };
}

// One tone starting at sample `primera`, its phase from zero; the envelope
// makes its first and last samples 0 and mirrors the fade-in at the end.
function escribirTono(vista: DataView, primera: number, frecuencia: number, tono: Tono): void {
  const ultima = tono.muestras - 1;
  for (let i = 0; i < tono.muestras; i++) {
    const envolvente = Math.min(1, i / tono.fundido, (ultima - i) / tono.fundido);
    const valor = Math.sin((2 * Math.PI * frecuencia * i) / tono.tasa);
    // Math.round takes halves up, as the samples are defined.
    const muestra = Math.round(valor * envolvente * tono.amplitud * ESCALA_COMPLETA);
    vista.setInt16(LARGO_DE_CABECERA + 2 * (primera + i), muestra, true);
  }
}

/** A WAV file with one 60 ms tone per frequency, back to back. */
export function wavDeTonos(frecuencias: readonly number[]): Uint8Array<ArrayBuffer> {
  const { bytes, vista } = nuevoWav(AVISO.tasa, AVISO.muestras * frecuencias.length);
  frecuencias.forEach((frecuencia, k) => escribirTono(vista, AVISO.muestras * k, frecuencia, AVISO));
  return bytes;
}

/** The 0.4 s 440 Hz WAV file that lets the user check an output device. */
export function tonoDePrueba(): Uint8Array<ArrayBuffer> {
  const { bytes, vista } = nuevoWav(PRUEBA.tasa, PRUEBA.muestras);
  escribirTono(vista, 0, FRECUENCIA_DE_PRUEBA, PRUEBA);
  return bytes;
}

const SE_CORTO = 'El sonido se cortó antes de terminar.';

function errorDelElemento(audio: HTMLAudioElement): Error {
  const mensaje = audio.error?.message;
  return new Error(mensaje ? mensaje : SE_CORTO);
}

// Settles once the clip has played to its end, or fails when the element
// reports an error or stops short of the end: in either case no `ended` would
// ever come. Nobody else holds the element, so a pause before the end is final.
function hastaElFinal(audio: HTMLAudioElement): Promise<void> {
  return new Promise<void>((resolver, rechazar) => {
    audio.addEventListener('ended', () => resolver(), { once: true });
    audio.addEventListener('error', () => rechazar(errorDelElemento(audio)), { once: true });
    audio.addEventListener('pause', () => {
      // At a natural end `pause` comes just before `ended`, with `ended` already true.
      if (!audio.ended) rechazar(new Error(SE_CORTO));
    });
  });
}

/**
 * Plays the clip on the output device and completes at its end. Fails with the
 * platform's error when the device cannot be selected or playback cannot
 * start, and with an error when playback breaks off; the clip's object URL is
 * revoked before the outcome reaches the caller.
 */
export async function reproducir(clip: Blob, dispositivoId: string): Promise<void> {
  const url = URL.createObjectURL(clip);
  try {
    const audio = new Audio(url);
    const final = hastaElFinal(audio);
    if (dispositivoId !== DISPOSITIVO_POR_DEFECTO && typeof audio.setSinkId === 'function') {
      // An element that fails to load meanwhile fails the playback at once.
      await Promise.race([audio.setSinkId(dispositivoId), final]);
    }
    await Promise.all([audio.play(), final]);
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Plays the test tone on the output device; completes or fails as `reproducir`. */
export function probarAltavoz(dispositivoId: string): Promise<void> {
  return reproducir(new Blob([tonoDePrueba()], { type: 'audio/wav' }), dispositivoId);
}
