// State holder of the screen-share panel: who shares, which share is open, and the user's own
// share, all read from the call session's snapshots for as long as the scope that created it
// lives.
import { computed, onScopeDispose, ref, shallowRef, type ComputedRef } from 'vue';
import { compartirPantalla, dejarDeCompartir, modoDePantalla } from '../call/comparticion';
import { suscribirEstado, type ParticipanteDeLlamada } from '../call/llamada';
import { mismosParticipantes } from './igualdad';

export interface Comparticion {
  compartiendo: ComputedRef<boolean>;
  compartiendoSinAudio: ComputedRef<boolean>;
  // The others who share, in snapshot order; never the local participant.
  emisiones: ComputedRef<ParticipanteDeLlamada[]>;
  emisionAbierta: ComputedRef<ParticipanteDeLlamada | undefined>;
  alternarPantalla: () => Promise<void>;
  abrir: (identidad: string) => void;
  cerrar: () => void;
}

// Whether the platform can leave this document's own sound out of a screen capture.
function dejaFueraSuAudio(): boolean {
  const admitidas = navigator.mediaDevices?.getSupportedConstraints?.() as
    | (MediaTrackSupportedConstraints & { restrictOwnAudio?: boolean })
    | undefined;
  return admitidas?.restrictOwnAudio === true;
}

// What the panel shows of a person: a level or a light changing draws nothing again here.
function mismaComparticion(a: ParticipanteDeLlamada, b: ParticipanteDeLlamada): boolean {
  return (
    a.identidad === b.identidad &&
    a.nombre === b.nombre &&
    a.esLocal === b.esLocal &&
    a.compartePantalla === b.compartePantalla &&
    a.pantallaConAudio === b.pantallaConAudio
  );
}

export function usarPantalla(): Comparticion {
  const participantes = shallowRef<readonly ParticipanteDeLlamada[]>([]);
  const abierta = ref('');
  onScopeDispose(
    suscribirEstado((estado) => {
      // Levels change on every tick of a call with voices; the shares seldom do.
      if (!mismosParticipantes(participantes.value, estado.participantes, mismaComparticion)) {
        participantes.value = estado.participantes;
      }
    }),
  );

  const propio = computed(() => participantes.value.find((p) => p.esLocal && p.compartePantalla));
  const compartiendo = computed(() => propio.value !== undefined);
  const compartiendoSinAudio = computed(() => compartiendo.value && propio.value?.pantallaConAudio !== true);
  const emisiones = computed(() => participantes.value.filter((p) => !p.esLocal && p.compartePantalla));
  const emisionAbierta = computed(() => emisiones.value.find((p) => p.identidad === abierta.value));

  async function alternarPantalla(): Promise<void> {
    if (compartiendo.value) await dejarDeCompartir();
    else await compartirPantalla(modoDePantalla(dejaFueraSuAudio()));
  }

  return {
    compartiendo,
    compartiendoSinAudio,
    emisiones,
    emisionAbierta,
    alternarPantalla,
    abrir: (identidad) => {
      abierta.value = identidad;
    },
    cerrar: () => {
      abierta.value = '';
    },
  };
}
