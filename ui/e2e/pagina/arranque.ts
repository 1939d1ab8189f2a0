// The document as the product starts it, plus a handle on its call session and
// its chat exchange and screen sharing for the end-to-end tests: the same module instances the
// views use, and a record of every snapshot broadcast to listeners, with its time.
import '../../main';
import * as chat from '../../call/chat';
import * as comparticion from '../../call/comparticion';
import * as llamada from '../../call/llamada';
import type { EstadoDeLlamada } from '../../call/llamada';

export interface Difusion {
  // performance.now() when the snapshot arrived.
  t: number;
  estado: EstadoDeLlamada;
}

export interface Prueba {
  llamada: typeof llamada;
  chat: typeof chat;
  comparticion: typeof comparticion;
  difusiones: Difusion[];
}

declare global {
  interface Window {
    moltrexPrueba: Prueba;
  }
}

const LIMITE = 4000;
const difusiones: Difusion[] = [];

llamada.suscribirEstado((estado) => {
  difusiones.push({ t: performance.now(), estado });
  if (difusiones.length > LIMITE) difusiones.splice(0, difusiones.length - LIMITE / 2);
});

window.moltrexPrueba = { llamada, chat, comparticion, difusiones };
