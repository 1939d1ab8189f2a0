// State holder of the way the host hears the shortcuts, for the screens: null in a plain browser
// and until the host answers; read again each time the host says it changed. The scope that
// created it going stops the listening and drops any answer still to come.
import { onScopeDispose, shallowRef, type Ref } from 'vue';
import { enEscritorio, escucharCambioDeAtajos, formaDeAtajos, type FormaDeAtajos } from '../host/anfitrion';

export function usarFormaDeAtajos(): Readonly<Ref<FormaDeAtajos | null>> {
  const forma = shallowRef<FormaDeAtajos | null>(null);
  if (!enEscritorio()) return forma;
  let vivo = true;
  let lectura = 0;
  const leer = (): void => {
    const esta = ++lectura;
    formaDeAtajos().then(
      (leida) => {
        if (vivo && esta === lectura) forma.value = leida;
      },
      () => {
        if (vivo && esta === lectura) forma.value = { forma: 'ninguna' };
      },
    );
  };
  let dejarDeEscuchar: (() => void) | null = null;
  escucharCambioDeAtajos(leer).then(
    (remover) => {
      if (vivo) dejarDeEscuchar = remover;
      else remover();
    },
    () => {},
  );
  leer();
  onScopeDispose(() => {
    vivo = false;
    dejarDeEscuchar?.();
  });
  return forma;
}
