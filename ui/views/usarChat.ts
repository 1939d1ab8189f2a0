// State holder of the chat panel: the call's messages, sent and received, in the order they
// were added, the panel's notice and the progress of an image being sent. It owns the object
// URLs of the photos it lists; when the scope that created it goes, it removes its listeners
// and revokes every one of them.
import { onScopeDispose, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import {
  mandarFoto,
  mandarTexto,
  nombrePropio,
  revisarImagen,
  suscribirFotos,
  suscribirTextos,
} from '../call/chat';

export type ContenidoDeMensaje = { tipo: 'texto'; texto: string } | { tipo: 'foto'; url: string };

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

export function usarChat(): Chat {
  const mensajes = shallowRef<readonly MensajeDeChat[]>([]);
  const aviso = ref('');
  const progresoDeFoto = ref<number | undefined>(undefined);
  let siguienteId = 0;
  const urls: string[] = [];
  let vivo = true;

  function anadir(autor: string, propio: boolean, contenido: ContenidoDeMensaje): void {
    mensajes.value = [...mensajes.value, { id: siguienteId++, autor, propio, contenido }];
  }

  function urlDe(foto: Blob): string {
    const url = URL.createObjectURL(foto);
    urls.push(url);
    return url;
  }

  const quitarTextos = suscribirTextos((autor, texto) => anadir(autor, false, { tipo: 'texto', texto }));
  const quitarFotos = suscribirFotos((autor, foto) => anadir(autor, false, { tipo: 'foto', url: urlDe(foto) }));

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
      if (vivo) anadir(nombrePropio(), true, { tipo: 'foto', url: urlDe(copia) });
    } finally {
      progresoDeFoto.value = undefined;
    }
  }

  onScopeDispose(() => {
    vivo = false;
    quitarTextos();
    quitarFotos();
    for (const url of urls.splice(0)) URL.revokeObjectURL(url);
  });

  return { mensajes, aviso, progresoDeFoto, enviarTexto, enviarImagen };
}
