// The strong noise suppression as a processor of the media client's local audio track
// (`LocalAudioTrack.setProcessor`): the microphone's track goes through the noise model in an
// audio worklet at 48 kHz, and the track the call sends is the worklet's output.
//
// The client calls `init` when the processor is set, `restart` when the microphone's track is
// replaced (a device change, an unmute that reacquires it) and `destroy` when the processor is
// stopped or the track unpublished.
//
// This module carries the model's bytes: the page loads it lazily, as a script of its own,
// through `cargarSupresionFuerte` (soporte.ts), and never imports it statically.
import type { AudioProcessorOptions, Track, TrackProcessor } from 'livekit-client/core';
import { moduloDelModelo } from './modelo';
import { fuenteDelWorklet, MENSAJE_LIBERAR, NOMBRE_DEL_PROCESADOR } from './nucleo';

export { moduloDelModelo };

export type ProcesadorDeAudio = TrackProcessor<Track.Kind.Audio, AudioProcessorOptions>;

// The rate the model works at.
export const FRECUENCIA_DEL_MODELO = 48000;

// Where the processor's graph starts and ends; what `montar` needs of the client's options.
export interface Entrada {
  track: MediaStreamTrack;
  audioContext?: AudioContext;
}

interface Grafo {
  contexto: AudioContext;
  propio: boolean;
  fuente: MediaStreamAudioSourceNode;
  nodo: AudioWorkletNode;
  destino: MediaStreamAudioDestinationNode;
}

// The worklet's module is added once to each audio context.
const modulosAnadidos = new WeakMap<BaseAudioContext, Promise<void>>();

function anadirWorklet(contexto: BaseAudioContext): Promise<void> {
  let anadido = modulosAnadidos.get(contexto);
  if (!anadido) {
    const url = URL.createObjectURL(new Blob([fuenteDelWorklet()], { type: 'text/javascript' }));
    anadido = contexto.audioWorklet.addModule(url).finally(() => URL.revokeObjectURL(url));
    anadido.catch(() => modulosAnadidos.delete(contexto));
    modulosAnadidos.set(contexto, anadido);
  }
  return anadido;
}

// The client's context when it runs at the model's rate; else one of the processor's own.
function contextoPara(entrada: Entrada): { contexto: AudioContext; propio: boolean } {
  const delCliente = entrada.audioContext;
  if (delCliente && delCliente.state !== 'closed' && delCliente.sampleRate === FRECUENCIA_DEL_MODELO) {
    return { contexto: delCliente, propio: false };
  }
  return {
    contexto: new AudioContext({ sampleRate: FRECUENCIA_DEL_MODELO, latencyHint: 'interactive' }),
    propio: true,
  };
}

async function montar(entrada: Entrada): Promise<Grafo> {
  const modulo = await moduloDelModelo();
  const { contexto, propio } = contextoPara(entrada);
  try {
    await anadirWorklet(contexto);
    const fuente = contexto.createMediaStreamSource(new MediaStream([entrada.track]));
    const nodo = new AudioWorkletNode(contexto, NOMBRE_DEL_PROCESADOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
      processorOptions: { modulo },
    });
    const destino = contexto.createMediaStreamDestination();
    destino.channelCount = 1;
    fuente.connect(nodo);
    nodo.connect(destino);
    // The host plays without a gesture; a context that is still suspended starts here.
    if (contexto.state === 'suspended') void contexto.resume();
    return { contexto, propio, fuente, nodo, destino };
  } catch (error) {
    if (propio) void contexto.close();
    throw error;
  }
}

function desmontar(grafo: Grafo): void {
  grafo.fuente.disconnect();
  grafo.nodo.disconnect();
  grafo.nodo.port.postMessage(MENSAJE_LIBERAR);
  for (const pista of grafo.destino.stream.getTracks()) pista.stop();
  if (grafo.propio) void grafo.contexto.close();
}

export interface SupresionFuerte extends ProcesadorDeAudio {
  // The audio context the graph runs in now, if any (for tests and measurements).
  readonly contexto: AudioContext | undefined;
}

export function crearSupresionFuerte(): SupresionFuerte {
  let grafo: Grafo | undefined;
  // Calls are taken one after another, as the client may restart while an init is pending.
  let cola: Promise<void> = Promise.resolve();
  const enOrden = (paso: () => Promise<void>): Promise<void> => {
    const siguiente = cola.then(paso);
    cola = siguiente.catch(() => undefined);
    return siguiente;
  };
  const procesador: SupresionFuerte = {
    name: NOMBRE_DEL_PROCESADOR,
    processedTrack: undefined,
    get contexto() {
      return grafo?.contexto;
    },
    init: (opciones) =>
      enOrden(async () => {
        if (grafo) desmontar(grafo);
        grafo = undefined;
        procesador.processedTrack = undefined;
        grafo = await montar(opciones);
        procesador.processedTrack = grafo.destino.stream.getAudioTracks()[0];
      }),
    restart: (opciones) => procesador.init(opciones),
    destroy: () =>
      enOrden(async () => {
        if (grafo) desmontar(grafo);
        grafo = undefined;
        procesador.processedTrack = undefined;
      }),
  };
  return procesador;
}
