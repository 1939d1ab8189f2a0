// The chat exchange: texts on topic `chat` (text streams) and images on topic `fotos` (byte
// streams) through the current room. Whatever arrives goes to the document-wide listener sets,
// which outlive a room change; `conectar` registers the two handlers on every room it creates,
// before connecting, so that nothing is missed.
import type { ByteStreamReader, TextStreamReader } from 'livekit-client/core';
import { suscribir } from './oyentes';
import { participanteEnCurso, salaEnCurso, type Sala } from './salaEnCurso';

export const TEMA_DE_TEXTOS = 'chat';
export const TEMA_DE_FOTOS = 'fotos';

export type OyenteDeTextos = (autor: string, texto: string) => void;
export type OyenteDeFotos = (autor: string, foto: Blob) => void;
export type VeredictoDeImagen = { tipo: 'aceptada' } | { tipo: 'no-es-imagen' };

// One entry per subscription, so the same function added twice is two subscriptions.
const oyentesDeTextos = new Set<{ oyente: OyenteDeTextos }>();
const oyentesDeFotos = new Set<{ oyente: OyenteDeFotos }>();

export function suscribirTextos(oyente: OyenteDeTextos): () => void {
  return suscribir(oyentesDeTextos, oyente);
}

export function suscribirFotos(oyente: OyenteDeFotos): () => void {
  return suscribir(oyentesDeFotos, oyente);
}

// The local participant's name in the current room; empty without one.
export function nombrePropio(): string {
  return salaEnCurso()?.localParticipant.name ?? '';
}

// The display name of the participant with `identidad`, or the identity itself when it has
// none (or there is no such participant, or no room).
export function nombreDe(identidad: string): string {
  return participanteEnCurso(identidad)?.name || identidad;
}

// An image is a file whose type begins with "image/", letter case included.
export function revisarImagen(archivo: File): VeredictoDeImagen {
  return archivo.type.startsWith('image/') ? { tipo: 'aceptada' } : { tipo: 'no-es-imagen' };
}

// What one incoming stream may hold, far above any real message or screenshot (a 4K PNG is
// about 25 MB): a peer that sends more, or never ends, cannot fill the receiver's memory.
export const LIMITE_DE_TEXTO = 1024 * 1024;
export const LIMITE_DE_FOTO = 64 * 1024 * 1024;

// The stream's parts and their total measure, or null when it breaks off, or holds (or
// announces) more than `limite`; leaving the loop early cancels the stream, so nothing more of it
// is buffered.
async function leerAcotado<T>(
  partes: AsyncIterable<T>,
  medida: (parte: T) => number,
  limite: number,
  anunciado: number | undefined,
): Promise<{ leidas: T[]; total: number } | null> {
  const leidas: T[] = [];
  let total = 0;
  try {
    for await (const parte of partes) {
      total += medida(parte);
      if ((anunciado ?? 0) > limite || total > limite) return null;
      leidas.push(parte);
    }
  } catch {
    return null;
  }
  return { leidas, total };
}

async function alRecibirTexto(lector: TextStreamReader, { identity }: { identity: string }): Promise<void> {
  // A character may take up to three bytes.
  const lectura = await leerAcotado(lector, (parte) => parte.length * 3, LIMITE_DE_TEXTO, lector.info.size);
  if (lectura === null) return;
  const texto = lectura.leidas.join('');
  const autor = nombreDe(identity);
  for (const { oyente } of [...oyentesDeTextos]) oyente(autor, texto);
}

async function alRecibirFoto(lector: ByteStreamReader, { identity }: { identity: string }): Promise<void> {
  const lectura = await leerAcotado(lector, (trozo) => trozo.byteLength, LIMITE_DE_FOTO, lector.info.size);
  if (lectura === null) return;
  // A stream that ended without all the bytes its header announced is not delivered either.
  if (lector.info.size !== undefined && lectura.total !== lector.info.size) return;
  const foto = new Blob(lectura.leidas as BlobPart[], { type: lector.info.mimeType });
  const autor = nombreDe(identity);
  for (const { oyente } of [...oyentesDeFotos]) oyente(autor, foto);
}

export function registrarManejadoresDeChat(sala: Sala): void {
  sala.registerTextStreamHandler(TEMA_DE_TEXTOS, (lector, participante) => {
    void alRecibirTexto(lector, participante);
  });
  sala.registerByteStreamHandler(TEMA_DE_FOTOS, (lector, participante) => {
    void alRecibirFoto(lector, participante);
  });
}

export const SIN_LLAMADA = 'No hay ninguna llamada en curso: no se mandó nada.';

// Without a room nothing can be handed over: that is a failure, never a quiet success.
function salaParaMandar(): Sala {
  const sala = salaEnCurso();
  if (sala === null) throw new Error(SIN_LLAMADA);
  return sala;
}

export async function mandarTexto(texto: string): Promise<void> {
  const sala = salaParaMandar();
  await sala.localParticipant.sendText(texto, { topic: TEMA_DE_TEXTOS });
}

// The image goes in slices no larger than a data-stream chunk, each written only when the one
// before it has been handed to the channel, so that a text sent meanwhile queues behind one
// slice, not behind the whole image.
const TAMANO_DE_TROZO = 15_000;

// Sends the file's bytes unchanged; `progreso` gets the fraction handed over, 0 up to 1.
export async function mandarFoto(archivo: File, progreso: (fraccion: number) => void): Promise<void> {
  const sala = salaParaMandar();
  // The bytes read are what is announced: a file's own size can be wrong (an image pasted in the
  // desktop host's engine says 0).
  progreso(0);
  const bytes = new Uint8Array(await archivo.arrayBuffer());
  const escritor = await sala.localParticipant.streamBytes({
    topic: TEMA_DE_FOTOS,
    mimeType: archivo.type,
    name: archivo.name,
    totalSize: bytes.byteLength,
  });
  for (let desde = 0; desde < bytes.byteLength; desde += TAMANO_DE_TROZO) {
    const hasta = Math.min(desde + TAMANO_DE_TROZO, bytes.byteLength);
    await escritor.write(bytes.subarray(desde, hasta));
    progreso(hasta / bytes.byteLength);
  }
  await escritor.close();
  progreso(1);
}
