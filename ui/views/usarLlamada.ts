// State holder of the call screen: follows the snapshots of the call it is given (by default the
// call in progress, through the call engine's module API) for as long as the scope that created
// it lives, passes the call operations through to that call, toggles the microphone with
// its cue, and keeps the mute shortcut bound meanwhile, or says why it could not be bound. In
// push-to-talk it keeps the push-to-talk key bound the same way, and it plays the cues for
// other people entering and leaving the call.
import { computed, onScopeDispose, ref, shallowRef, type ComputedRef, type Ref, type ShallowRef } from 'vue';
import * as llamadaEnCurso from '../call/llamada';
import { estadoVacio, type EstadoDeLlamada, type LlamadaDeLaVista, type ParticipanteDeLlamada } from '../call/llamada';
import { textoDeFallo } from '../fallos/textoDeFallo';
import { textoDeAtajo } from '../teclas/atajos';
import { reproducir, tonosDeAviso, wavDeTonos } from '../audio/tonos';
import { vincularAtajo, type Desvincular } from '../teclas/vinculo';
import { vincularTeclaParaHablar } from '../teclas/vinculoParaHablar';
import type { PreferenciasDeVoz } from '../preferencias/voz';
import { cambiosDePersonas } from './avisosDeEntrada';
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
  // Why the push-to-talk key does nothing in this call; empty otherwise.
  teclaParaHablarRechazada: Readonly<Ref<string>>;
  // The push-to-talk key in its display form, or empty when the mode is always on.
  teclaParaHablar: string;
  // Why the microphone still cannot be used, after a try of `usarMicrofono`; empty otherwise.
  falloDelMicrofono: Readonly<Ref<string>>;
  alternarSilencio: () => Promise<void>;
  // Tries the microphone of a call joined to listen; never fails (see falloDelMicrofono).
  usarMicrofono: () => Promise<void>;
  alternarSordera: () => void;
  cambiarVolumen: (identidad: string, volumen: number) => void;
  fijarSilencioParaMi: (identidad: string, silenciar: boolean) => void;
  volumenDe: (identidad: string) => number;
  activarAudio: () => Promise<void>;
  // A call cut while its server stayed away joins its channel again.
  volverAEntrar: () => void;
  salir: () => Promise<void>;
}

function sonar(tonos: readonly number[], altavozId: string): void {
  // The cue plays on its own; one that cannot play changes nothing.
  void reproducir(new Blob([wavDeTonos(tonos)], { type: 'audio/wav' }), altavozId).catch(() => {});
}

export function usarLlamada(
  atajo: string,
  altavozId: string,
  // The choices the call joined with.
  voz: PreferenciasDeVoz,
  llamada: LlamadaDeLaVista = llamadaEnCurso,
): Llamada {
  const estado = shallowRef<EstadoDeLlamada>(estadoVacio);
  // The people of the last snapshot that had the own row; null before the first one.
  let personas: readonly ParticipanteDeLlamada[] | null = null;
  // The current snapshot arrives at once, so the first drawing is current; a snapshot equal
  // to the one held is not taken, so nothing is drawn again for it.
  const quitarOyente = llamada.suscribirEstado((nuevo) => {
    if (voz.avisosDeEntrada && !nuevo.ensordecido) {
      const { entraron, salieron } = cambiosDePersonas(personas, nuevo.participantes);
      if (entraron > 0) sonar(tonosDeAviso.entrada, altavozId);
      if (salieron > 0) sonar(tonosDeAviso.salida, altavozId);
    }
    if (nuevo.participantes.some((p) => p.esLocal)) personas = nuevo.participantes;
    if (!mismoEstado(estado.value, nuevo)) estado.value = nuevo;
  });

  const participantes = computed(() => ordenarParticipantes(estado.value.participantes));
  const silenciado = computed(() => !estado.value.participantes.some((p) => p.esLocal && p.microfonoActivo));

  async function alternarSilencio(): Promise<void> {
    // Nothing to mute or open: the call view says so.
    if (estado.value.sinMicrofono) return;
    const silenciar = !silenciado.value;
    await llamada.fijarSilencio(silenciar);
    sonar(silenciar ? tonosDeAviso.silenciar : tonosDeAviso.activar, altavozId);
  }

  const falloDelMicrofono = ref('');
  async function usarMicrofono(): Promise<void> {
    try {
      await llamada.usarMicrofono();
      falloDelMicrofono.value = '';
    } catch (fallo) {
      falloDelMicrofono.value = textoDeFallo(fallo);
    }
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

  let desvincularTecla: Desvincular = async () => {};
  const teclaParaHablarRechazada = ref('');
  const pulsarParaHablar = voz.modo === 'pulsar' && voz.atajoHablar !== '';
  if (pulsarParaHablar) {
    vincularTeclaParaHablar(voz.atajoHablar, atajo, (abajo) => {
      llamada.fijarTeclaParaHablar(abajo);
      if (voz.avisosDePulsar && !silenciado.value) sonar(abajo ? tonosDeAviso.pulsar : tonosDeAviso.soltar, altavozId);
    }).then(
      (deshacer) => {
        if (vivo) desvincularTecla = deshacer;
        else void deshacer().catch(() => {});
      },
      (fallo: unknown) => {
        if (vivo) {
          teclaParaHablarRechazada.value = `La tecla para hablar ${textoDeAtajo(voz.atajoHablar)} no funciona en esta llamada: ${textoDeFallo(fallo)}`;
        }
      },
    );
  }

  onScopeDispose(() => {
    vivo = false;
    quitarOyente();
    void desvincular().catch(() => {});
    void desvincularTecla().catch(() => {});
  });

  return {
    estado,
    participantes,
    silenciado,
    atajoRechazado,
    teclaParaHablarRechazada,
    teclaParaHablar: pulsarParaHablar ? textoDeAtajo(voz.atajoHablar) : '',
    falloDelMicrofono,
    alternarSilencio,
    usarMicrofono,
    alternarSordera: () => llamada.fijarSordera(!estado.value.ensordecido),
    cambiarVolumen: (identidad, volumen) => llamada.cambiarVolumen(identidad, volumen),
    fijarSilencioParaMi: (identidad, silenciar) => llamada.fijarSilencioParaMi(identidad, silenciar),
    volumenDe: (identidad) => llamada.volumenDe(identidad),
    activarAudio: () => llamada.activarAudio(),
    volverAEntrar: () => llamada.volverAEntrar(),
    salir: () => llamada.salir(),
  };
}
