// The call's engine is a script of its own (with the media client and the call's screens), which
// the page loads when the first call starts, not with the first screen. A script that cannot be
// loaded (the host did not serve it, the network went) fails the join with a sentence of its own,
// never with the loader's.
export const LLAMADA_NO_DISPONIBLE = 'No se pudo cargar la parte de la llamada de moltrex. Vuelve a intentarlo.';

export type MotorDeLlamada = typeof import('../call/llamada');

export async function cargarLlamada(cargar: () => Promise<MotorDeLlamada> = () => import('../call/llamada')): Promise<MotorDeLlamada> {
  try {
    return await cargar();
  } catch (fallo) {
    console.warn('moltrex:', fallo);
    throw new Error(LLAMADA_NO_DISPONIBLE);
  }
}
