// State holder of the chat panel: the call's messages, sent and received, in the order they
// were added, the panel's notice and the progress of an image being sent. It owns the object
// URLs of the photos it lists, within a budget: past it, the oldest photos give their memory
// back and read as withdrawn. When the scope that created it goes, it removes its listeners
// and revokes every URL.
import { onScopeDispose, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import {
  mandarFoto,
  mandarTexto,
  nombrePropio,
  revisarImagen,
  suscribirFotos,
  suscribirTextos,
} from '../call/chat';
import { fotosQueSobran, PRESUPUESTO_DE_FOTOS, type FotoGuardada } from './presupuestoDeFotos';

export type ContenidoDeMensaje =
  | { tipo: 'texto'; texto: string }
  | { tipo: 'foto'; url: string }
  // A photo whose memory went back to keep the chat within its budget.
  | { tipo: 'foto-retirada' };

export interface MensajeDeChat {
  id: number;
  autor: string;
  propio: boolean;
  contenido: ContenidoDeMensaje;
}

export interface Chat {
  mensajes: Readonly<ShallowRef<readonly MensajeDeChat[]>>;
  aviso: Readonly<Ref<string>>;
  // 0 to 1 while an image is being sent; undefined otherwise.
  progresoDeFoto: Readonly<Ref<number | undefined>>;
  enviarTexto: (texto: string) => Promise<void>;
  enviarImagen: (archivo: File) => Promise<void>;
}

export const SOLO_IMAGENES = 'Solo se pueden mandar imágenes.';

export function usarChat(presupuesto = PRESUPUESTO_DE_FOTOS): Chat {
  const mensajes = shallowRef<readonly MensajeDeChat[]>([]);
  const aviso = ref('');
  const progresoDeFoto = ref<number | undefined>(undefined);
  let siguienteId = 0;
  // The photos listed with their URL and size, oldest first.
  const fotos: (FotoGuardada & { url: string })[] = [];
  let vivo = true;

  function anadir(autor: string, propio: boolean, contenido: ContenidoDeMensaje): number {
    const id = siguienteId++;
    mensajes.value = [...mensajes.value, { id, autor, propio, contenido }];
    return id;
  }

  function anadirFoto(autor: string, propio: boolean, foto: Blob): void {
    const url = URL.createObjectURL(foto);
    fotos.push({ id: anadir(autor, propio, { tipo: 'foto', url }), bytes: foto.size, url });
    const sobran = new Set(fotosQueSobran(fotos, presupuesto));
    if (sobran.size === 0) return;
    for (const retirada of fotos.filter((f) => sobran.has(f.id))) URL.revokeObjectURL(retirada.url);
    fotos.splice(0, fotos.length, ...fotos.filter((f) => !sobran.has(f.id)));
    mensajes.value = mensajes.value.map((m) =>
      sobran.has(m.id) ? { ...m, contenido: { tipo: 'foto-retirada' } } : m,
    );
  }

  const quitarTextos = suscribirTextos((autor, texto) => void anadir(autor, false, { tipo: 'texto', texto }));
  const quitarFotos = suscribirFotos((autor, foto) => anadirFoto(autor, false, foto));

  async function enviarTexto(texto: string): Promise<void> {
    const limpio = texto.trim();
    if (limpio === '') return;
    await mandarTexto(limpio);
    if (vivo) anadir(nombrePropio(), true, { tipo: 'texto', texto: limpio });
  }

  async function enviarImagen(archivo: File): Promise<void> {
    if (revisarImagen(archivo).tipo === 'no-es-imagen') {
      aviso.value = SOLO_IMAGENES;
      return;
    }
    aviso.value = '';
    progresoDeFoto.value = 0;
    // One read, begun at once: the desktop host's engine lets a pasted file be read only while
    // its paste event lasts, and only once. The copy in memory is what is sent and shown.
    const lectura = archivo.arrayBuffer();
    try {
      const copia = new File([await lectura], archivo.name, { type: archivo.type });
      await mandarFoto(copia, (fraccion) => {
        progresoDeFoto.value = fraccion;
      });
      // The local copy, not what the room carried.
      if (vivo) anadirFoto(nombrePropio(), true, copia);
    } finally {
      progresoDeFoto.value = undefined;
    }
  }

  onScopeDispose(() => {
    vivo = false;
    quitarTextos();
    quitarFotos();
    for (const { url } of fotos.splice(0)) URL.revokeObjectURL(url);
  });

  return { mensajes, aviso, progresoDeFoto, enviarTexto, enviarImagen };
}
