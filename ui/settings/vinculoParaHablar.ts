// The push-to-talk key while the call view lives: the host's key watcher reports the key's real
// state (read, never grabbed, so the focused program still gets it); in a plain browser the
// page's own key events do, and a lost focus counts as a release.
import { escucharEvento, enEscritorio, invocar, ORDEN_COMPROBAR_ATAJO } from '../host/anfitrion';
import { vigilarAtajoEnLaVentana, type Desvincular } from './vinculo';

export const ORDEN_VIGILAR_TECLA_PARA_HABLAR = 'vigilar_tecla_para_hablar';
export const EVENTO_TECLA_PARA_HABLAR = 'tecla-para-hablar';

/** The watcher's codes for the push-to-talk key; fails with the host's Spanish sentence. */
export async function comprobarTeclaParaHablar(atajo: string, atajoSilenciar: string): Promise<readonly number[]> {
  const respuesta: unknown = await invocar(ORDEN_COMPROBAR_ATAJO, { atajo, paraHablar: true, silenciar: atajoSilenciar });
  const vigilar = typeof respuesta === 'object' && respuesta !== null ? (respuesta as Record<string, unknown>)['vigilar'] : undefined;
  if (Array.isArray(vigilar) && vigilar.length > 0 && vigilar.every((c) => Number.isInteger(c))) {
    return vigilar as number[];
  }
  throw new Error('La aplicación de escritorio no dijo cómo leer la tecla para hablar.');
}

/** `alCambiar(abajo)` on each change of the key's state; fails with the host's sentence. */
export async function vincularTeclaParaHablar(
  atajo: string,
  atajoSilenciar: string,
  alCambiar: (abajo: boolean) => void,
): Promise<Desvincular> {
  if (!enEscritorio()) return vigilarAtajoEnLaVentana(atajo, alCambiar);
  const codigos = await comprobarTeclaParaHablar(atajo, atajoSilenciar);
  const dejarDeEscuchar = await escucharEvento(EVENTO_TECLA_PARA_HABLAR, (carga) => {
    const abajo = typeof carga === 'object' && carga !== null ? (carga as Record<string, unknown>)['abajo'] : undefined;
    if (typeof abajo === 'boolean') alCambiar(abajo);
  });
  try {
    await invocar(ORDEN_VIGILAR_TECLA_PARA_HABLAR, { teclas: [...codigos] });
  } catch (error) {
    dejarDeEscuchar();
    throw error;
  }
  return async () => {
    dejarDeEscuchar();
    alCambiar(false);
    await invocar(ORDEN_VIGILAR_TECLA_PARA_HABLAR, { teclas: [] });
  };
}
