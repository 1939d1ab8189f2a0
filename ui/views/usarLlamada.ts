// State holder of the call screen: follows the call session's snapshots for as long as the
// scope that created it lives, passes the call operations through, toggles the microphone with
// its cue, and keeps the mute shortcut bound meanwhile, or says why it could not be bound.
import { computed, onScopeDispose, ref, shallowRef, type ComputedRef, type Ref, type ShallowRef } from 'vue';
import {
  activarAudio,
  cambiarVolumen,
  estadoVacio,
  fijarSilencio,
  fijarSordera,
  salir,
  suscribirEstado,
  volumenDe,
  type EstadoDeLlamada,
  type ParticipanteDeLlamada,
} from '../call/llamada';
import { textoDeFallo } from '../fallos/textoDeFallo';
import { textoDeAtajo } from '../settings/atajos';
import { reproducir, tonosDeAviso, wavDeTonos } from '../settings/tonos';
import { vincularAtajo, type Desvincular } from '../settings/vinculo';
import { mismoEstado } from './igualdad';
import { ordenarParticipantes } from './rack';

export interface Llamada {
  // The latest snapshot, replaced as a whole by every broadcast that changes a value.
  estado: Readonly<ShallowRef<EstadoDeLlamada>>;
  participantes: ComputedRef<ParticipanteDeLlamada[]>;
  // Off only while a local participant's microphone is open.
  silenciado: ComputedRef<boolean>;
  // Why the mute shortcut does nothing in this call; empty while it is bound or being bound.
  atajoRechazado: Readonly<Ref<string>>;
  alternarSilencio: () => Promise<void>;
  alternarSordera: () => void;
  cambiarVolumen: (identidad: string, volumen: number) => void;
  volumenDe: (identidad: string) => number;
  activarAudio: () => Promise<void>;
  salir: () => Promise<void>;
}

export function usarLlamada(atajo: string, altavozId: string): Llamada {
  const estado = shallowRef<EstadoDeLlamada>(estadoVacio);
  // The current snapshot arrives at once, so the first drawing is current; a snapshot equal
  // to the one held is not taken, so nothing is drawn again for it.
  const quitarOyente = suscribirEstado((nuevo) => {
    if (!mismoEstado(estado.value, nuevo)) estado.value = nuevo;
  });

  const participantes = computed(() => ordenarParticipantes(estado.value.participantes));
  const silenciado = computed(
    () => !estado.value.participantes.some((p) => p.esLocal && p.microfonoActivo),
  );

  async function alternarSilencio(): Promise<void> {
    const silenciar = !silenciado.value;
    await fijarSilencio(silenciar);
    const tonos = silenciar ? tonosDeAviso.silenciar : tonosDeAviso.activar;
    // The cue plays on its own; one that cannot play changes nothing.
    void reproducir(new Blob([wavDeTonos(tonos)], { type: 'audio/wav' }), altavozId).catch(() => {});
  }

  // The shortcut stays bound exactly as long as this holder: a binding that completes after
  // the holder went is undone at once.
  let vivo = true;
  let desvincular: Desvincular = async () => {};
  const atajoRechazado = ref('');
  if (atajo !== '') {
    vincularAtajo(atajo, () => {
      void alternarSilencio().catch(() => {});
    }).then(
      (deshacer) => {
        if (vivo) desvincular = deshacer;
        else void deshacer().catch(() => {});
      },
      (fallo: unknown) => {
        if (vivo) {
          atajoRechazado.value = `El atajo ${textoDeAtajo(atajo)} no funciona en esta llamada: ${textoDeFallo(fallo)} El botón Silenciar sí.`;
        }
      },
    );
  }

  onScopeDispose(() => {
    vivo = false;
    quitarOyente();
    void desvincular().catch(() => {});
  });

  return {
    estado,
    participantes,
    silenciado,
    atajoRechazado,
    alternarSilencio,
    alternarSordera: () => fijarSordera(!estado.value.ensordecido),
    cambiarVolumen,
    volumenDe,
    activarAudio,
    salir,
  };
}
