// Binds the mute shortcut to an action while the call view lives, by one of three routes:
// the host's chord watcher or the host's system-wide shortcuts, as the host decides, and the
// page's own key events in a plain browser or where nothing in the host hears other programs' keys.
import {
  comprobarAtajo,
  enEscritorio,
  escucharAtajoDeTeclas,
  registrarAtajoGlobal,
  SOLO_LA_VENTANA,
  vigilarTeclas,
} from '../host/anfitrion';
import { atajoPulsado } from './atajos';

export { enEscritorio };

/** Undoes one binding; completes when that is done. */
export type Desvincular = () => Promise<void>;

// Fails with the host's sentence when the host cannot bind it here.
export async function vincularAtajo(atajo: string, accion: () => void): Promise<Desvincular> {
  if (!enEscritorio()) return porTeclasDeLaVentana(atajo, accion);
  const codigos = await comprobarAtajo(atajo);
  if (codigos === SOLO_LA_VENTANA) return porTeclasDeLaVentana(atajo, accion);
  return codigos === null ? porAtajoGlobal(atajo, accion) : porVigilante(codigos, accion);
}

async function porVigilante(codigos: readonly number[], accion: () => void): Promise<Desvincular> {
  const dejarDeEscuchar = await escucharAtajoDeTeclas(accion);
  try {
    await vigilarTeclas(codigos);
  } catch (error) {
    // A listener left behind would toggle a second time under the next binding.
    dejarDeEscuchar();
    throw error;
  }
  return async () => {
    dejarDeEscuchar();
    await vigilarTeclas([]);
  };
}

async function porAtajoGlobal(atajo: string, accion: () => void): Promise<Desvincular> {
  return registrarAtajoGlobal(atajo, (evento) => {
    if (evento.estado === 'Pressed') accion();
  });
}

function porTeclasDeLaVentana(atajo: string, accion: () => void): Desvincular {
  return vigilarAtajoEnLaVentana(atajo, (abajo) => {
    if (abajo) accion();
  });
}

// The page's own key events stand for the host's watcher in a plain browser: `alCambiar(abajo)`
// on each change of whether the whole chord is held. A lost focus counts as a release, and so
// does the end of the watch while the chord is held.
export function vigilarAtajoEnLaVentana(atajo: string, alCambiar: (abajo: boolean) => void): Desvincular {
  const sostenidas = new Set<string>();
  let abajo = false;
  const comprobar = (): void => {
    const ahora = atajoPulsado(atajo, sostenidas);
    if (ahora !== abajo) alCambiar(ahora);
    abajo = ahora;
  };
  const alBajar = (evento: KeyboardEvent): void => {
    sostenidas.add(evento.code);
    comprobar();
  };
  const alSubir = (evento: KeyboardEvent): void => {
    sostenidas.delete(evento.code);
    comprobar();
  };
  const alPerderElFoco = (): void => {
    sostenidas.clear();
    comprobar();
  };
  window.addEventListener('keydown', alBajar);
  window.addEventListener('keyup', alSubir);
  window.addEventListener('blur', alPerderElFoco);
  return async () => {
    window.removeEventListener('keydown', alBajar);
    window.removeEventListener('keyup', alSubir);
    window.removeEventListener('blur', alPerderElFoco);
    if (abajo) alCambiar(false);
  };
}
