// State holder of the settings screen's shortcut recording: while it records, it follows the
// keys held in the window and judges them at the first release. A chord the rules accept is
// offered to `alElegir` only once the desktop host says it can bind it here (in a plain browser
// the page's own keys bind anything); a refusal's sentence stays until the next judgement.
// The scope that created it going stops the recording and drops any answer still to come.
import { onScopeDispose, ref, type Ref } from 'vue';
import { comprobarAtajo, comprobarTeclaParaHablar, enEscritorio } from '../host/anfitrion';
import { textoDeFallo } from '../fallos/textoDeFallo';
import { evaluarAtajo, evaluarTeclaParaHablar, MENSAJES_DE_RECHAZO } from './atajos';

export interface CapturaDeAtajo {
  capturando: Readonly<Ref<boolean>>;
  // Physical-key codes in the order pressed, since the last judgement.
  sostenidas: Readonly<Ref<readonly string[]>>;
  mensaje: Readonly<Ref<string>>;
  alternar: () => void;
}

// With `paraHablar` (which gives the mute shortcut) it records the push-to-talk key instead.
export function usarCapturaDeAtajo(alElegir: (atajo: string) => void, paraHablar?: () => string): CapturaDeAtajo {
  const capturando = ref(false);
  const sostenidas = ref<readonly string[]>([]);
  const mensaje = ref('');
  // Each judgement's number: an answer of the host about an older one is dropped.
  let juicio = 0;

  function aceptar(atajo: string): void {
    mensaje.value = '';
    alElegir(atajo);
    detener();
  }

  function alBajarTecla(evento: KeyboardEvent): void {
    evento.preventDefault();
    if (evento.repeat || evento.code === '' || sostenidas.value.includes(evento.code)) return;
    sostenidas.value = [...sostenidas.value, evento.code];
  }

  function alSoltarTecla(evento: KeyboardEvent): void {
    evento.preventDefault();
    if (sostenidas.value.length === 0) return;
    const veredicto = paraHablar ? evaluarTeclaParaHablar(sostenidas.value) : evaluarAtajo(sostenidas.value);
    sostenidas.value = [];
    const este = ++juicio;
    if (veredicto.tipo === 'solo-modificador') return;
    if (veredicto.tipo !== 'valido') {
      mensaje.value = MENSAJES_DE_RECHAZO[veredicto.tipo];
      return;
    }
    const { atajo } = veredicto;
    if (!enEscritorio()) {
      aceptar(atajo);
      return;
    }
    (paraHablar ? comprobarTeclaParaHablar(atajo, paraHablar()) : comprobarAtajo(atajo)).then(
      () => {
        if (este === juicio) aceptar(atajo);
      },
      (fallo: unknown) => {
        if (este === juicio) mensaje.value = textoDeFallo(fallo);
      },
    );
  }

  function empezar(): void {
    capturando.value = true;
    mensaje.value = '';
    sostenidas.value = [];
    window.addEventListener('keydown', alBajarTecla);
    window.addEventListener('keyup', alSoltarTecla);
    window.addEventListener('blur', detener);
  }

  // Leaves the message as it is.
  function detener(): void {
    juicio++;
    capturando.value = false;
    sostenidas.value = [];
    window.removeEventListener('keydown', alBajarTecla);
    window.removeEventListener('keyup', alSoltarTecla);
    window.removeEventListener('blur', detener);
  }

  onScopeDispose(detener);

  return {
    capturando,
    sostenidas,
    mensaje,
    alternar: () => (capturando.value ? detener() : empezar()),
  };
}
