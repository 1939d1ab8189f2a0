// The document as the product starts it, plus a handle on its call session and
// its chat exchange and screen sharing for the end-to-end tests: the same module instances the
// views use, and a record of every snapshot broadcast to listeners, with its time. A join
// through the handle without voice choices reads the stored ones, as the sessions screen does.
import '../../main';
import * as chat from '../../call/chat';
import * as comparticion from '../../call/comparticion';
import * as llamada from '../../call/llamada';
import type { EstadoDeLlamada, PeticionDeConexion } from '../../call/llamada';
import { cargarVoz, vozParaLaCaptura } from '../../preferencias/voz';

export interface Difusion {
  // performance.now() when the snapshot arrived.
  t: number;
  estado: EstadoDeLlamada;
}

export interface Prueba {
  llamada: Omit<typeof llamada, 'conectar'> & {
    conectar(peticion: Omit<PeticionDeConexion, 'voz'> & Partial<Pick<PeticionDeConexion, 'voz'>>): Promise<void>;
  };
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

// Gives nothing back: the call object stays in the page.
const conectar: Prueba['llamada']['conectar'] = async (peticion) => {
  await llamada.conectar({ ...peticion, voz: peticion.voz ?? vozParaLaCaptura(cargarVoz(), peticion.captura) });
};

window.moltrexPrueba = { llamada: { ...llamada, conectar }, chat, comparticion, difusiones };
