// State holder of the chat panel: the call's messages, sent and received, in the order they
// were added, the panel's notice and the progress of an image being sent. The list is bounded:
// past LIMITE_DE_MENSAJES the oldest leave it. Messages are appended in place, never copied.
// Photos are listed as thumbnails decoded at the size the list shows them, made only for
// pictures the exchange let through; the holder keeps each photo's own bytes (for the viewer)
// and the thumbnail's object URL within a budget: past it, the oldest photos give their memory
// back and read as withdrawn. It sends through the call it is given (by default the call in
// progress, through the chat's module API). When the scope that created it goes, it removes its listeners and
// revokes every URL, and a thumbnail that is ready after that, or after its photo left, is
// dropped.
import { onScopeDispose, ref, shallowRef, triggerRef, type Ref, type ShallowRef } from 'vue';
import type { Llamada } from '../call/llamada';
import {
  mandarFoto,
  mandarTexto,
  nombrePropio,
  revisarImagen,
  suscribirDescartes,
  suscribirFotos,
  suscribirTextos,
  type FotoRecibida,
} from '../call/chat';
import { miniatura, type Medida } from './dibujoDeFotos';
import { fotosQueSobran, PRESUPUESTO_DE_FOTOS, type FotoGuardada } from './presupuestoDeFotos';

export type ContenidoDeMensaje =
  | { tipo: 'texto'; texto: string; recortado?: true }
  // The thumbnail's URL and its pixels per CSS pixel.
  | { tipo: 'foto'; url: string; densidad: number }
  // A picture the panel does not show: not one of the formats the chat carries, more pixels than
  // it decodes (its size then given), or one that would not decode.
  | { tipo: 'foto-rechazada'; motivo: 'formato' | 'ilegible' }
  | ({ tipo: 'foto-rechazada'; motivo: 'pixeles' } & Medida)
  // A photo whose memory went back to keep the chat within its budget.
  | { tipo: 'foto-retirada' }
  // The author sends faster than anyone types: the rest of that is dropped.
  | { tipo: 'descartes' };

export interface MensajeDeChat {
  id: number;
  autor: string;
  propio: boolean;
  // Sent to this many people only, this one among them; absent when sent to everyone.
  privado?: number;
  contenido: ContenidoDeMensaje;
}

// A photo's own bytes and size, for the viewer.
export type FotoOriginal = { imagen: Blob } & Medida;

export interface Chat {
  mensajes: Readonly<ShallowRef<readonly MensajeDeChat[]>>;
  aviso: Readonly<Ref<string>>;
  // 0 to 1 while an image is being sent; undefined otherwise.
  progresoDeFoto: Readonly<Ref<number | undefined>>;
  enviarTexto: (texto: string) => Promise<void>;
  enviarImagen: (archivo: File) => Promise<void>;
  // The photo of the message `id` while it is listed.
  original: (id: number) => FotoOriginal | undefined;
}

export const LIMITE_DE_MENSAJES = 300;
export const SOLO_IMAGENES = 'Solo se pueden mandar fotos PNG, JPEG o WebP.';
export const demasiadosPixeles = ({ ancho, alto }: Medida) => `La foto mide ${ancho} × ${alto} píxeles: se mandan hasta 16 megapíxeles.`;

interface FotoListada extends FotoGuardada {
  url: string;
  original: FotoOriginal;
}

// What the panel sends through: the room of a call, or the call in progress.
interface EnvioDelChat {
  mandarTexto: (texto: string) => Promise<void>;
  mandarFoto: (archivo: File, progreso: (fraccion: number) => void) => Promise<void>;
  nombrePropio: () => string;
}

const envioEnCurso: EnvioDelChat = {
  mandarTexto: (texto) => mandarTexto(texto),
  mandarFoto: (archivo, progreso) => mandarFoto(archivo, progreso),
  nombrePropio: () => nombrePropio(),
};

// Read when used: a call that ended has no room, and sending then fails.
function envioDe(llamada: Llamada): EnvioDelChat {
  return {
    mandarTexto: (texto) => mandarTexto(texto, llamada.sala),
    mandarFoto: (archivo, progreso) => mandarFoto(archivo, progreso, llamada.sala),
    nombrePropio: () => nombrePropio(llamada.sala),
  };
}

export function usarChat(presupuesto = PRESUPUESTO_DE_FOTOS, limite = LIMITE_DE_MENSAJES, llamada?: Llamada): Chat {
  const envio = llamada === undefined ? envioEnCurso : envioDe(llamada);
  const lista: MensajeDeChat[] = [];
  const mensajes = shallowRef<readonly MensajeDeChat[]>(lista);
  const aviso = ref('');
  const progresoDeFoto = ref<number | undefined>(undefined);
  let siguienteId = 0;
  // The photos listed, oldest first.
  const fotos: FotoListada[] = [];
  let vivo = true;

  function soltar(foto: FotoListada): void {
    URL.revokeObjectURL(foto.url);
  }

  function anadir(mensaje: Omit<MensajeDeChat, 'id'>): number {
    const id = siguienteId++;
    lista.push({ id, ...mensaje });
    if (lista.length > limite) {
      const salen = new Set(lista.splice(0, lista.length - limite).map((m) => m.id));
      const quedan = fotos.filter((f) => !salen.has(f.id));
      fotos.filter((f) => salen.has(f.id)).forEach(soltar);
      fotos.splice(0, fotos.length, ...quedan);
    }
    triggerRef(mensajes);
    return id;
  }

  function retirarLasQueSobran(): void {
    const sobran = new Set(fotosQueSobran(fotos, presupuesto));
    if (sobran.size === 0) return;
    for (const foto of fotos.filter((f) => sobran.has(f.id))) soltar(foto);
    fotos.splice(0, fotos.length, ...fotos.filter((f) => !sobran.has(f.id)));
    for (const m of lista) if (sobran.has(m.id)) m.contenido = { tipo: 'foto-retirada' };
    triggerRef(mensajes);
  }

  // Lists the photo once its thumbnail is made, unless the holder is gone by then.
  async function anadirFoto(autor: string, propio: boolean, original: FotoOriginal, privado?: number): Promise<void> {
    const base = { autor, propio, ...(privado ? { privado } : {}) };
    let hecha: Awaited<ReturnType<typeof miniatura>>;
    try {
      hecha = await miniatura(original.imagen, original);
    } catch {
      if (vivo) anadir({ ...base, contenido: { tipo: 'foto-rechazada', motivo: 'ilegible' } });
      return;
    }
    if (!vivo) return;
    const url = URL.createObjectURL(hecha.imagen);
    const id = anadir({ ...base, contenido: { tipo: 'foto', url, densidad: hecha.densidad } });
    fotos.push({ id, bytes: original.imagen.size + hecha.imagen.size, url, original });
    retirarLasQueSobran();
  }

  function alLlegarFoto(foto: FotoRecibida): void {
    const privado = foto.destinos || undefined;
    const base = { autor: foto.autor, propio: false, ...(privado ? { privado } : {}) };
    if (foto.tipo === 'imagen') void anadirFoto(foto.autor, false, { imagen: foto.imagen, ancho: foto.ancho, alto: foto.alto }, privado);
    else if (foto.tipo === 'no-admitida') anadir({ ...base, contenido: { tipo: 'foto-rechazada', motivo: 'formato' } });
    else anadir({ ...base, contenido: { tipo: 'foto-rechazada', motivo: 'pixeles', ancho: foto.ancho, alto: foto.alto } });
  }

  const quitar = [
    suscribirTextos(({ autor, texto, recortado, destinos }) =>
      anadir({
        autor,
        propio: false,
        ...(destinos ? { privado: destinos } : {}),
        contenido: { tipo: 'texto', texto, ...(recortado ? { recortado } : {}) },
      }),
    ),
    suscribirFotos(alLlegarFoto),
    suscribirDescartes((autor) => anadir({ autor, propio: false, contenido: { tipo: 'descartes' } })),
  ];

  async function enviarTexto(texto: string): Promise<void> {
    const limpio = texto.trim();
    if (limpio === '') return;
    await envio.mandarTexto(limpio);
    if (vivo) anadir({ autor: envio.nombrePropio(), propio: true, contenido: { tipo: 'texto', texto: limpio } });
  }

  async function enviarImagen(archivo: File): Promise<void> {
    // One read, begun at once: the desktop host's engine lets a pasted file be read only while
    // its paste event lasts, and only once. The copy in memory is what is sent and shown.
    const lectura = archivo.arrayBuffer();
    const bytes = new Uint8Array(await lectura);
    const veredicto = revisarImagen(bytes);
    if (veredicto.tipo !== 'aceptada') {
      aviso.value = veredicto.tipo === 'no-es-imagen' ? SOLO_IMAGENES : demasiadosPixeles(veredicto);
      return;
    }
    aviso.value = '';
    progresoDeFoto.value = 0;
    try {
      const copia = new File([bytes], archivo.name, { type: veredicto.mime });
      await envio.mandarFoto(copia, (fraccion) => {
        progresoDeFoto.value = fraccion;
      });
      // The local copy, not what the room carried.
      const { ancho, alto } = veredicto.cabecera;
      if (vivo) await anadirFoto(envio.nombrePropio(), true, { imagen: copia, ancho, alto });
    } finally {
      progresoDeFoto.value = undefined;
    }
  }

  function original(id: number): FotoOriginal | undefined {
    return fotos.find((f) => f.id === id)?.original;
  }

  onScopeDispose(() => {
    vivo = false;
    for (const q of quitar) q();
    fotos.splice(0).forEach(soltar);
  });

  return { mensajes, aviso, progresoDeFoto, enviarTexto, enviarImagen, original };
}
