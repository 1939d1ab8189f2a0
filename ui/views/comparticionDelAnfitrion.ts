// The own share where the desktop host takes part in it: the picture from the desktop's own
// picker (forma 'escritorio'), the sound from the host's virtual microphone (where it gives
// one), or both. What the host holds for the share (its portal session, its stream, its
// virtual microphone) is released once, whichever way the share ends.
import { abrirImagenesDelEscritorio } from '../call/imagenesDelEscritorio';
import { anadirSonidoDePantalla, compartirImagenes, compartirPantalla, MODO_DE_PANTALLA } from '../call/comparticion';
import { abrirSonidoDePantalla, cerrarSonidoDePantalla, EleccionCancelada, pedirPantallaAlEscritorio } from '../host/pantallaDelEscritorio';

export interface PartesDelAnfitrion {
  // Releases what the host holds; harmless twice.
  soltar: () => Promise<void>;
}

export interface PeticionAlAnfitrion {
  porElEscritorio: boolean;
  conSonido: boolean;
  // The desktop ended the share by itself, after it started: why.
  alTerminar: (motivo: string) => void;
  // The share started but its sound could not be added: why.
  sinSonido: (motivo: string) => void;
}

function mensajeDe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Resolves with what to release once the share is published, or with null when nothing was
// shared (the desktop's dialog cancelled, no call): nothing is left held then. Fails with the
// reason the picture could not be shared; nothing is left held then either.
export async function compartirConElAnfitrion(peticion: PeticionAlAnfitrion): Promise<PartesDelAnfitrion | null> {
  const sueltas: Array<() => Promise<void> | void> = [];
  let soltada = false;
  const soltar = async (): Promise<void> => {
    if (soltada) return;
    soltada = true;
    for (const suelta of sueltas.reverse()) await Promise.resolve(suelta()).catch(() => {});
  };
  try {
    if (peticion.porElEscritorio) {
      const pedida = await pedirPantallaAlEscritorio(peticion.alTerminar);
      sueltas.push(pedida.parar);
      const imagenes = await abrirImagenesDelEscritorio(pedida.direccion);
      sueltas.push(imagenes.cerrar);
      if (!(await compartirImagenes(imagenes.pista))) {
        await soltar();
        return null;
      }
    } else {
      await compartirPantalla(MODO_DE_PANTALLA.sinAudio);
    }
  } catch (error) {
    await soltar();
    if (error instanceof EleccionCancelada) return null;
    throw error;
  }
  if (peticion.conSonido) {
    try {
      const etiqueta = await abrirSonidoDePantalla();
      sueltas.push(cerrarSonidoDePantalla);
      if (!(await anadirSonidoDePantalla(etiqueta))) await cerrarSonidoDePantalla();
    } catch (error) {
      await cerrarSonidoDePantalla().catch(() => {});
      peticion.sinSonido(mensajeDe(error));
    }
  }
  return { soltar };
}
