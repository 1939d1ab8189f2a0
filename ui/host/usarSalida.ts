// Whether the window is to offer its own "Salir": in the desktop app where the desktop has no
// notification area to hold the tray's. The answer that comes after the scope went is dropped.
import { onScopeDispose, ref, type Ref } from 'vue';
import { enEscritorio, hayBandeja, salir } from './anfitrion';

export function usarSalida(): { ofrecerSalir: Readonly<Ref<boolean>>; salirDeLaApp: () => void } {
  const ofrecerSalir = ref(false);
  let vivo = true;
  if (enEscritorio()) {
    hayBandeja().then(
      (bandeja) => {
        if (vivo) ofrecerSalir.value = !bandeja;
      },
      () => {},
    );
  }
  onScopeDispose(() => {
    vivo = false;
  });
  return { ofrecerSalir, salirDeLaApp: () => void salir().catch(() => {}) };
}
