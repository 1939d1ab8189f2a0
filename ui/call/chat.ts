// The chat exchange: texts on topic `chat` (text streams) and images on topic `fotos` (byte
// streams) through the room of a call, which every function that needs one is handed (without
// it, the room of the call in progress, enCurso.ts). Whatever arrives goes to the document-wide
// listener sets, which outlive a room change; each call registers the two handlers on its room
// before connecting, so that nothing is missed, and removes them when it is released: what a
// released room was still reading is dropped. What arrives is held to a person's pace, texts
// are cut at what the panel shows, and a picture is judged by its header (its format and its
// pixels) before anything decodes it.
import type { ByteStreamReader, TextStreamReader } from 'livekit-client/core';
import { leerCabeceraDeImagen, TIPO_DE_FORMATO, type CabeceraDeImagen } from './cabeceraDeImagen';
import { CuotaPorRemitente, type Ritmo } from './cuotaPorRemitente';
import { destinosDelFlujo } from './destinosDeFlujos';
import { suscribir } from './oyentes';
import { llamadaEnCurso } from './enCurso';
import { participanteDeLaSala, type Sala } from './salaEnCurso';

export const TEMA_DE_TEXTOS = 'chat';
export const TEMA_DE_FOTOS = 'fotos';

// What came from someone else. `destinos` is how many people the sender addressed it to, the
// receiver among them; 0 when it went to everyone in the call.
interface Recibido {
  autor: string;
  destinos: number;
}

export interface TextoRecibido extends Recibido {
  texto: string;
  // The sender wrote more than LARGO_DE_TEXTO characters; `texto` is their beginning.
  recortado: boolean;
}

export type FotoRecibida = Recibido &
  (
    | { tipo: 'imagen'; imagen: Blob; ancho: number; alto: number }
    | { tipo: 'no-admitida' }
    | { tipo: 'demasiados-pixeles'; ancho: number; alto: number }
  );

export type OyenteDeTextos = (texto: TextoRecibido) => void;
export type OyenteDeFotos = (foto: FotoRecibida) => void;
// Someone who sends faster than anyone types: from now on in this call, what they send beyond
// that pace is dropped. Said once per person and call.
export type OyenteDeDescartes = (autor: string) => void;

// One entry per subscription, so the same function added twice is two subscriptions.
const oyentesDeTextos = new Set<{ oyente: OyenteDeTextos }>();
const oyentesDeFotos = new Set<{ oyente: OyenteDeFotos }>();
const oyentesDeDescartes = new Set<{ oyente: OyenteDeDescartes }>();

export function suscribirTextos(oyente: OyenteDeTextos): () => void {
  return suscribir(oyentesDeTextos, oyente);
}

export function suscribirFotos(oyente: OyenteDeFotos): () => void {
  return suscribir(oyentesDeFotos, oyente);
}

export function suscribirDescartes(oyente: OyenteDeDescartes): () => void {
  return suscribir(oyentesDeDescartes, oyente);
}

// The room of the call in progress, for the functions handed none.
const salaDeLaLlamada = (): Sala | null => llamadaEnCurso()?.sala ?? null;

// The local participant's name in `sala`; empty without one.
export function nombrePropio(sala: Sala | null = salaDeLaLlamada()): string {
  return sala?.localParticipant.name ?? '';
}

// The display name of the participant of `sala` with `identidad`, or the identity itself when it
// has none (or there is no such participant, or no room).
export function nombreDe(identidad: string, sala: Sala | null = salaDeLaLlamada()): string {
  return participanteDeLaSala(sala, identidad)?.name || identidad;
}

// The pictures the chat carries, both ways: PNG (what a pasted image always is), JPEG and WebP,
// judged by their own first bytes, never by the type a file or a sender claims; and no larger
// than this many pixels, whatever their size in bytes (a 4096×4096 picture decodes to 64 MiB).
export const PRESUPUESTO_DE_PIXELES = 16 * 1024 * 1024;

export type VeredictoDeImagen =
  | { tipo: 'aceptada'; cabecera: CabeceraDeImagen; mime: string }
  | { tipo: 'no-es-imagen' }
  | { tipo: 'demasiados-pixeles'; ancho: number; alto: number };

export function revisarImagen(principio: Uint8Array): VeredictoDeImagen {
  const cabecera = leerCabeceraDeImagen(principio);
  if (cabecera === null || cabecera.formato === 'gif') return { tipo: 'no-es-imagen' };
  if (cabecera.ancho * cabecera.alto > PRESUPUESTO_DE_PIXELES) {
    return { tipo: 'demasiados-pixeles', ancho: cabecera.ancho, alto: cabecera.alto };
  }
  return { tipo: 'aceptada', cabecera, mime: TIPO_DE_FORMATO[cabecera.formato] };
}

// What one incoming stream may hold, far above any real screenshot (a 4K PNG is about 25 MB): a
// peer that sends more, or never ends, cannot fill the receiver's memory.
export const LIMITE_DE_FOTO = 64 * 1024 * 1024;
// A text is kept up to this many characters, about as many as the panel shows at once; the rest
// of its stream is not even read.
export const LARGO_DE_TEXTO = 1000;
// How much of a picture its header may take: JPEG's comes after its other segments (EXIF, colour
// profile), seldom past the first hundred kilobytes.
const PRINCIPIO_DE_FOTO = 1024 * 1024;

// The pace of a person at the keyboard, in texts and in pictures, with room for a quick burst;
// beyond it the rest is dropped.
export const RITMO_DE_TEXTOS: Ritmo = { rafaga: 10, porSegundo: 3 };
export const RITMO_DE_FOTOS: Ritmo = { rafaga: 5, porSegundo: 0.5 };

// Stops reading a stream: what is left of it is not buffered any more.
function descartar(lector: AsyncIterable<unknown>): void {
  void lector[Symbol.asyncIterator]().return?.();
}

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

// The text up to LARGO_DE_TEXTO characters (a pair of surrogates is never split), or null when
// the stream breaks off before it ends or reaches that length.
async function leerTexto(partes: AsyncIterable<string>): Promise<{ texto: string; recortado: boolean } | null> {
  let texto = '';
  try {
    for await (const parte of partes) {
      texto += parte;
      if (texto.length > LARGO_DE_TEXTO) {
        const alto = texto.charCodeAt(LARGO_DE_TEXTO - 1);
        const corte = alto >= 0xd800 && alto <= 0xdbff ? LARGO_DE_TEXTO - 1 : LARGO_DE_TEXTO;
        return { texto: texto.slice(0, corte), recortado: true };
      }
    }
  } catch {
    return null;
  }
  return { texto, recortado: false };
}

// The first `n` bytes of the parts, as one array.
function principio(partes: readonly Uint8Array[], n: number): Uint8Array {
  const total = Math.min(
    n,
    partes.reduce((suma, p) => suma + p.byteLength, 0),
  );
  const bytes = new Uint8Array(total);
  let hecho = 0;
  for (const parte of partes) {
    if (hecho >= total) break;
    const tomado = parte.subarray(0, total - hecho);
    bytes.set(tomado, hecho);
    hecho += tomado.byteLength;
  }
  return bytes;
}

function emitir<T>(oyentes: Set<{ oyente: (x: T) => void }>, x: T): void {
  for (const { oyente } of [...oyentes]) oyente(x);
}

// The chat of one room: what it lets each sender hand over, who has been told to be over it,
// and whether its handlers are still registered (nothing of a removed one reaches a listener).
class ChatDeSala {
  private readonly textos = new CuotaPorRemitente(RITMO_DE_TEXTOS);
  private readonly fotos = new CuotaPorRemitente(RITMO_DE_FOTOS);
  private readonly avisados = new Set<string>();
  activo = true;

  constructor(private readonly sala: Sala) {}

  admite(tipo: 'texto' | 'foto', identidad: string): boolean {
    if ((tipo === 'texto' ? this.textos : this.fotos).admite(identidad)) return true;
    if (!this.avisados.has(identidad)) {
      this.avisados.add(identidad);
      this.emitir(oyentesDeDescartes, nombreDe(identidad, this.sala));
    }
    return false;
  }

  emitir<T>(oyentes: Set<{ oyente: (x: T) => void }>, x: T): void {
    if (this.activo) emitir(oyentes, x);
  }

  async alRecibirTexto(lector: TextStreamReader, identidad: string): Promise<void> {
    const lectura = await leerTexto(lector);
    // Read after the stream's first packet has been fully handled, addressees included.
    const destinos = destinosDelFlujo(this.sala, identidad, lector.info.id).length;
    if (lectura === null) return;
    this.emitir(oyentesDeTextos, { autor: nombreDe(identidad, this.sala), destinos, ...lectura });
  }

  async alRecibirFoto(lector: ByteStreamReader, identidad: string): Promise<void> {
    const lectura = await leerAcotado(lector, (trozo) => trozo.byteLength, LIMITE_DE_FOTO, lector.info.size);
    const destinos = destinosDelFlujo(this.sala, identidad, lector.info.id).length;
    if (lectura === null) return;
    // A stream that ended without all the bytes its header announced is not delivered either.
    if (lector.info.size !== undefined && lectura.total !== lector.info.size) return;
    const recibido = { autor: nombreDe(identidad, this.sala), destinos };
    const veredicto = revisarImagen(principio(lectura.leidas, PRINCIPIO_DE_FOTO));
    if (veredicto.tipo === 'no-es-imagen') return this.emitir(oyentesDeFotos, { ...recibido, tipo: 'no-admitida' });
    if (veredicto.tipo === 'demasiados-pixeles') return this.emitir(oyentesDeFotos, { ...recibido, ...veredicto });
    // Typed by what its bytes are, not by what the sender said.
    const imagen = new Blob(lectura.leidas as BlobPart[], { type: veredicto.mime });
    const { ancho, alto } = veredicto.cabecera;
    this.emitir(oyentesDeFotos, { ...recibido, tipo: 'imagen', imagen, ancho, alto });
  }
}

// Gives what removes the two handlers again; from then on nothing the room was still reading
// reaches a listener.
export function registrarManejadoresDeChat(sala: Sala): () => void {
  const chat = new ChatDeSala(sala);
  sala.registerTextStreamHandler(TEMA_DE_TEXTOS, (lector, { identity }) => {
    if (chat.activo && chat.admite('texto', identity)) void chat.alRecibirTexto(lector, identity);
    else descartar(lector);
  });
  sala.registerByteStreamHandler(TEMA_DE_FOTOS, (lector, { identity }) => {
    if (chat.activo && chat.admite('foto', identity)) void chat.alRecibirFoto(lector, identity);
    else descartar(lector);
  });
  return () => {
    if (!chat.activo) return;
    chat.activo = false;
    sala.unregisterTextStreamHandler(TEMA_DE_TEXTOS);
    sala.unregisterByteStreamHandler(TEMA_DE_FOTOS);
  };
}

export const SIN_LLAMADA = 'No hay ninguna llamada en curso: no se mandó nada.';

// Without a room nothing can be handed over: that is a failure, never a quiet success.
function salaParaMandar(sala: Sala | null): Sala {
  if (sala === null) throw new Error(SIN_LLAMADA);
  return sala;
}

export async function mandarTexto(texto: string, sala: Sala | null = salaDeLaLlamada()): Promise<void> {
  await salaParaMandar(sala).localParticipant.sendText(texto, { topic: TEMA_DE_TEXTOS });
}

// The image goes in slices no larger than a data-stream chunk, each written only when the one
// before it has been handed to the channel, so that a text sent meanwhile queues behind one
// slice, not behind the whole image.
const TAMANO_DE_TROZO = 15_000;

export const NO_ES_UNA_FOTO_ADMITIDA = 'Solo se pueden mandar fotos PNG, JPEG o WebP de hasta 16 megapíxeles.';

// Sends the file's bytes unchanged, typed by what they are; `progreso` gets the fraction handed
// over, 0 up to 1. A file that is no picture the chat carries is refused, unsent.
export async function mandarFoto(
  archivo: File,
  progreso: (fraccion: number) => void,
  sala: Sala | null = salaDeLaLlamada(),
): Promise<void> {
  const salaDeEnvio = salaParaMandar(sala);
  // The bytes read are what is announced: a file's own size can be wrong (an image pasted in the
  // desktop host's engine says 0).
  progreso(0);
  const bytes = new Uint8Array(await archivo.arrayBuffer());
  const veredicto = revisarImagen(bytes.subarray(0, PRINCIPIO_DE_FOTO));
  if (veredicto.tipo !== 'aceptada') throw new Error(NO_ES_UNA_FOTO_ADMITIDA);
  const escritor = await salaDeEnvio.localParticipant.streamBytes({
    topic: TEMA_DE_FOTOS,
    mimeType: veredicto.mime,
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
