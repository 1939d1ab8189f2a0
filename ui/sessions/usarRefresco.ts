// Refreshing of the channel list while the scope that created it lives: one request at a time
// (a tick that finds one under way asks nothing), each given up after a time-out, so no older
// answer can land after a newer one. The holder keeps the list; `alTerminar` hears how each
// refresh ended: with what failed, or null for a good one.
import { onScopeDispose, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import { listarSesiones, type EntradaDeSesion } from './servicio';

export const PERIODO_DE_REFRESCO_MS = 5000;
export const ESPERA_MAXIMA_MS = 8000;
export const SIN_RESPUESTA_A_TIEMPO = 'El servicio de canales no respondió a tiempo.';

export interface Refresco {
  sesiones: Readonly<ShallowRef<readonly EntradaDeSesion[]>>;
  // Until the first refresh has ended, well or not.
  cargando: Readonly<Ref<boolean>>;
}

export function usarRefresco(alTerminar: (fallo: { error: unknown } | null) => void): Refresco {
  const sesiones = shallowRef<readonly EntradaDeSesion[]>([]);
  const cargando = ref(true);
  let enCurso = false;
  let vivo = true;

  function conTiempo<T>(promesa: Promise<T>): Promise<T> {
    let espera: ReturnType<typeof setTimeout> | undefined;
    const agotado = new Promise<never>((_, rechazar) => {
      espera = setTimeout(() => rechazar(new Error(SIN_RESPUESTA_A_TIEMPO)), ESPERA_MAXIMA_MS);
    });
    return Promise.race([promesa, agotado]).finally(() => clearTimeout(espera));
  }

  async function refrescar(): Promise<void> {
    if (enCurso) return;
    enCurso = true;
    try {
      const lista = await conTiempo(listarSesiones());
      if (!vivo) return;
      sesiones.value = lista;
      alTerminar(null);
    } catch (error) {
      if (vivo) alTerminar({ error });
    } finally {
      enCurso = false;
      cargando.value = false;
    }
  }

  void refrescar();
  const temporizador = setInterval(() => void refrescar(), PERIODO_DE_REFRESCO_MS);
  onScopeDispose(() => {
    vivo = false;
    clearInterval(temporizador);
  });

  return { sesiones, cargando };
}
