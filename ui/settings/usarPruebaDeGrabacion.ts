// State holder of the settings screen's recording test: records a few seconds with the given
// constraints, counting down, then plays them back on the given output. A recording under way
// is not cancelled when the scope goes (it is still played back); only its countdown stops.
import { onScopeDispose, ref, type Ref } from 'vue';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import { grabarPrueba } from '../audio/sondas';
import { reproducir } from '../audio/tonos';

export type EstadoDePrueba = 'inactiva' | 'grabando' | 'reproduciendo';

export const DURACION_DE_PRUEBA_MS = 4000;

export interface PruebaDeGrabacion {
  estado: Readonly<Ref<EstadoDePrueba>>;
  // Whole seconds left while recording.
  cuenta: Readonly<Ref<number>>;
  // Does nothing while a test runs; fails when the recording or its playback fails.
  escucharte: () => Promise<void>;
}

export function usarPruebaDeGrabacion(restricciones: () => RestriccionesDeCaptura, altavozId: () => string): PruebaDeGrabacion {
  const estado = ref<EstadoDePrueba>('inactiva');
  const cuenta = ref(0);
  let temporizador: ReturnType<typeof setInterval> | undefined;

  function pararCuenta(): void {
    clearInterval(temporizador);
    temporizador = undefined;
  }

  async function escucharte(): Promise<void> {
    if (estado.value !== 'inactiva') return;
    estado.value = 'grabando';
    cuenta.value = Math.round(DURACION_DE_PRUEBA_MS / 1000);
    temporizador = setInterval(() => {
      cuenta.value = Math.max(0, cuenta.value - 1);
    }, 1000);
    try {
      const clip = await grabarPrueba(restricciones(), DURACION_DE_PRUEBA_MS);
      estado.value = 'reproduciendo';
      await reproducir(clip, altavozId());
    } finally {
      pararCuenta();
      estado.value = 'inactiva';
    }
  }

  onScopeDispose(pararCuenta);
  return { estado, cuenta, escucharte };
}
