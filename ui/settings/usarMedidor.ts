// State holder of the settings screen's meter: the level of the microphone `microfonoId` names,
// measured again whenever it names another, for as long as the scope that created it lives.
import { onScopeDispose, ref, watch, type Ref } from 'vue';
import { crearMedidor } from '../audio/medidor';

export function usarMedidor(microfonoId: () => string): Readonly<Ref<number>> {
  const nivel = ref(0);
  const medidor = crearMedidor((n) => {
    nivel.value = n;
  });
  watch(microfonoId, (id) => medidor.medir(id), { immediate: true });
  onScopeDispose(() => medidor.detener());
  return nivel;
}
