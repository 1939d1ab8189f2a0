// The push-to-talk key while the call view lives: the host hears it (read, never grabbed, where
// it reads keys itself; through the desktop where the desktop owns them); in a plain browser the
// page's own key events do, and a lost focus counts as a release.
import { enEscritorio, escucharTeclaParaHablar, vigilarTeclaParaHablar } from '../host/anfitrion';
import { vigilarAtajoEnLaVentana, type Desvincular } from './vinculo';

/** `alCambiar(abajo)` on each change of the key's state; fails with the host's sentence. */
export async function vincularTeclaParaHablar(
  atajo: string,
  atajoSilenciar: string,
  alCambiar: (abajo: boolean) => void,
): Promise<Desvincular> {
  if (!enEscritorio()) return vigilarAtajoEnLaVentana(atajo, alCambiar);
  const dejarDeEscuchar = await escucharTeclaParaHablar(alCambiar);
  let oyeElAnfitrion: boolean;
  try {
    oyeElAnfitrion = await vigilarTeclaParaHablar(atajo, atajoSilenciar);
  } catch (error) {
    dejarDeEscuchar();
    throw error;
  }
  if (!oyeElAnfitrion) {
    dejarDeEscuchar();
    return vigilarAtajoEnLaVentana(atajo, alCambiar);
  }
  return async () => {
    dejarDeEscuchar();
    alCambiar(false);
    await vigilarTeclaParaHablar('', atajoSilenciar);
  };
}
