// Binds the mute shortcut to an action while the call view lives, by one of three routes:
// the host's chord watcher for two or more ordinary keys, the host's system-wide shortcuts
// for everything else, and the page's own key events in a plain browser.
import {
  enEscritorio,
  escucharAtajoDeTeclas,
  registrarAtajoGlobal,
  vigilarTeclas,
} from '../host/anfitrion';
import { atajoPulsado, codigosVirtuales, necesitaVigilante } from './atajos';

export { enEscritorio };

/** Undoes one binding; completes when that is done. */
export type Desvincular = () => Promise<void>;

// The host watches at most this many keys; a longer chord would fire on a part of it.
const MAXIMO_DE_TECLAS_VIGILADAS = 4;

export async function vincularAtajo(atajo: string, accion: () => void): Promise<Desvincular> {
  if (enEscritorio() && necesitaVigilante(atajo)) return porVigilante(atajo, accion);
  if (enEscritorio()) return porAtajoGlobal(atajo, accion);
  return porTeclasDeLaVentana(atajo, accion);
}

async function porVigilante(atajo: string, accion: () => void): Promise<Desvincular> {
  const codigos = codigosVirtuales(atajo);
  if (codigos.length > MAXIMO_DE_TECLAS_VIGILADAS) {
    throw new Error('El atajo tiene más de cuatro teclas y no se puede vigilar entero.');
  }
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
  const sostenidas = new Set<string>();
  let satisfecho = false;
  const comprobar = (): void => {
    const ahora = atajoPulsado(atajo, sostenidas);
    if (ahora && !satisfecho) accion();
    satisfecho = ahora;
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
    satisfecho = false;
  };
  window.addEventListener('keydown', alBajar);
  window.addEventListener('keyup', alSubir);
  window.addEventListener('blur', alPerderElFoco);
  return async () => {
    window.removeEventListener('keydown', alBajar);
    window.removeEventListener('keyup', alSubir);
    window.removeEventListener('blur', alPerderElFoco);
  };
}
