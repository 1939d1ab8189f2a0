// State holder of the screen-share panel: who shares, which share is open, and the user's own
// share, all read from the snapshots of the call it is given (by default the call in progress,
// through the call engine's module API) for as long as the scope that created it lives; in the desktop host, also the list of screens and windows offered while a share starts,
// which goes unanswered by nobody: the scope's end cancels it.
import { computed, onScopeDispose, ref, shallowRef, watch, type ComputedRef, type Ref, type ShallowRef } from 'vue';
import { compartirPantalla, dejarDeCompartir, modoDePantalla, type ModoDePantalla } from '../call/comparticion';
import { suscribirEstado, type Llamada, type ParticipanteDeLlamada } from '../call/llamada';
import {
  cancelarFuente,
  elegirFuente,
  escucharFuentes,
  formaDeCompartir,
  type FormaDeCompartir,
  type FuenteParaCompartir,
  type SonidoDelAnfitrion,
} from '../host/fuentes';
import { compartirConElAnfitrion, type PartesDelAnfitrion } from './comparticionDelAnfitrion';
import { mismosParticipantes } from './igualdad';

// What the panel says of an own share without sound where the engine decides it (a browser,
// Windows before 11).
export const SIN_AUDIO_DEL_SISTEMA = 'sin audio · necesita Windows 11';

export interface Comparticion {
  compartiendo: ComputedRef<boolean>;
  compartiendoSinAudio: ComputedRef<boolean>;
  // Why the own share goes without sound, for the panel.
  lineaSinAudio: ComputedRef<string>;
  // The others who share, in snapshot order; never the local participant.
  emisiones: ComputedRef<ParticipanteDeLlamada[]>;
  emisionAbierta: ComputedRef<ParticipanteDeLlamada | undefined>;
  alternarPantalla: () => Promise<void>;
  abrir: (identidad: string) => void;
  cerrar: () => void;
  // How a share chooses what it takes here; 'navegador' until the host has said.
  forma: Readonly<Ref<FormaDeCompartir>>;
  // What the host offers while a share starts; null when nothing is being chosen.
  fuentes: Readonly<ShallowRef<readonly FuenteParaCompartir[] | null>>;
  // Why the last choice shared nothing; empty otherwise.
  avisoDeEleccion: Readonly<Ref<string>>;
  elegir: (fuente: FuenteParaCompartir) => Promise<void>;
  cancelarEleccion: () => Promise<void>;
}

// Whether the platform can leave this document's own sound out of a screen capture.
function dejaFueraSuAudio(): boolean {
  const admitidas = navigator.mediaDevices?.getSupportedConstraints?.() as
    (MediaTrackSupportedConstraints & { restrictOwnAudio?: boolean }) | undefined;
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

// What the panel drives of a call.
interface PantallaDeLaLlamada {
  suscribirEstado: Llamada['suscribirEstado'];
  compartirPantalla: (modo: ModoDePantalla) => Promise<void>;
  dejarDeCompartir: () => Promise<void>;
}

const pantallaEnCurso: PantallaDeLaLlamada = {
  suscribirEstado,
  compartirPantalla: (modo) => compartirPantalla(modo),
  dejarDeCompartir: () => dejarDeCompartir(),
};

function pantallaDe(llamada: Llamada): PantallaDeLaLlamada {
  return {
    suscribirEstado: (oyente) => llamada.suscribirEstado(oyente),
    compartirPantalla: (modo) => compartirPantalla(modo, llamada),
    dejarDeCompartir: () => dejarDeCompartir(llamada),
  };
}

export function usarPantalla(llamada?: Llamada): Comparticion {
  const pantalla = llamada === undefined ? pantallaEnCurso : pantallaDe(llamada);
  const participantes = shallowRef<readonly ParticipanteDeLlamada[]>([]);
  const abierta = ref('');
  onScopeDispose(
    pantalla.suscribirEstado((estado) => {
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

  const forma = ref<FormaDeCompartir>('navegador');
  const sonido = shallowRef<SonidoDelAnfitrion | null>(null);
  const motivoSinSonido = ref('');
  const lineaSinAudio = computed(() => {
    if (sonido.value === null) return SIN_AUDIO_DEL_SISTEMA;
    if (!sonido.value.disponible) return sonido.value.motivo;
    return motivoSinSonido.value === '' ? 'sin audio' : `sin audio · ${motivoSinSonido.value}`;
  });
  // What the host holds for the own share, released as soon as the share is gone.
  let partes: PartesDelAnfitrion | null = null;
  const soltarPartes = (): void => {
    const sueltas = partes;
    partes = null;
    sueltas?.soltar().catch(() => {});
  };
  watch(compartiendo, (ahora) => {
    if (!ahora) soltarPartes();
  });
  const fuentes = shallowRef<readonly FuenteParaCompartir[] | null>(null);
  const avisoDeEleccion = ref('');
  let vivo = true;
  let dejarDeEscuchar: (() => void) | undefined;
  formaDeCompartir()
    .then((dicha) => {
      if (!vivo) return;
      forma.value = dicha.forma;
      sonido.value = dicha.sonido;
      if (dicha.forma !== 'selector') return;
      escucharFuentes((ofrecidas) => {
        avisoDeEleccion.value = '';
        fuentes.value = ofrecidas;
      })
        .then((quitar) => {
          if (vivo) dejarDeEscuchar = quitar;
          else quitar();
        })
        .catch(() => {});
    })
    .catch(() => {});
  onScopeDispose(() => {
    vivo = false;
    soltarPartes();
    dejarDeEscuchar?.();
    // A list left open would keep the host's request waiting for ever.
    if (fuentes.value !== null) cancelarFuente().catch(() => {});
  });

  async function elegir(fuente: FuenteParaCompartir): Promise<void> {
    // Closed before the answer: the host takes one answer per request.
    fuentes.value = null;
    try {
      await elegirFuente(fuente);
    } catch (error) {
      if (vivo) avisoDeEleccion.value = error instanceof Error ? error.message : String(error);
    }
  }

  async function cancelarEleccion(): Promise<void> {
    fuentes.value = null;
    await cancelarFuente();
  }

  async function compartir(): Promise<void> {
    motivoSinSonido.value = '';
    const porElEscritorio = forma.value === 'escritorio';
    const conSonido = sonido.value?.disponible === true;
    if (!porElEscritorio && !conSonido) {
      await pantalla.compartirPantalla(modoDePantalla(dejaFueraSuAudio()));
      return;
    }
    try {
      const nuevas = await compartirConElAnfitrion({
        porElEscritorio,
        conSonido,
        alTerminar: (motivo) => {
          if (vivo) avisoDeEleccion.value = motivo;
          pantalla.dejarDeCompartir().catch(() => {});
        },
        sinSonido: (motivo) => {
          if (vivo) motivoSinSonido.value = motivo;
        },
      });
      if (nuevas === null) return;
      // Gone while it started (scope ended, the share stopped already): nothing stays held.
      if (!vivo || !compartiendo.value) await nuevas.soltar();
      else partes = nuevas;
    } catch (error) {
      if (vivo) avisoDeEleccion.value = error instanceof Error ? error.message : String(error);
    }
  }

  async function alternarPantalla(): Promise<void> {
    avisoDeEleccion.value = '';
    if (compartiendo.value) await pantalla.dejarDeCompartir();
    else await compartir();
  }

  return {
    compartiendo,
    compartiendoSinAudio,
    lineaSinAudio,
    emisiones,
    emisionAbierta,
    alternarPantalla,
    abrir: (identidad) => {
      abierta.value = identidad;
    },
    cerrar: () => {
      abierta.value = '';
    },
    forma,
    fuentes,
    avisoDeEleccion,
    elegir,
    cancelarEleccion,
  };
}
