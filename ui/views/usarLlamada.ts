// State holder of the call screen: follows the call session's snapshots for
// as long as the scope that created it lives, and passes its operations through.
import { onScopeDispose, shallowRef, type ShallowRef } from 'vue';
import { estadoVacio, salir, suscribirEstado, type EstadoDeLlamada } from '../call/llamada';

export interface Llamada {
  // The latest snapshot, replaced as a whole on every broadcast.
  estado: Readonly<ShallowRef<EstadoDeLlamada>>;
  salir: () => Promise<void>;
}

export function usarLlamada(): Llamada {
  const estado = shallowRef<EstadoDeLlamada>(estadoVacio);
  // The current snapshot arrives at once, so the first drawing is current.
  const quitar = suscribirEstado((nuevo) => {
    estado.value = nuevo;
  });
  onScopeDispose(quitar);
  return { estado, salir };
}
