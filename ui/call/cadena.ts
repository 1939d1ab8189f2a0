// The microphone's audio path as one processor of the media client's local audio track: the
// strong noise suppression when there is one, then the gate, a gain stage that opens and closes
// with a short ramp (no click), then what the call sends. Mute stays the client's own; the gate
// only decides whether an unmuted microphone's sound goes out. Two analysers read the level
// before the gate (for the voice-activity threshold) and after it (what is sent).
import type { AudioProcessorOptions, Track, TrackProcessor } from 'livekit-client/core';
import { nivelDeMedidor, valorEficaz } from '../settings/sondas';

export type ProcesadorDeAudio = TrackProcessor<Track.Kind.Audio, AudioProcessorOptions>;

export const NOMBRE_DE_LA_CADENA = 'moltrex-cadena-de-voz';
// The ramp's time constant: the gain is within 1 % of its target after about 25 ms.
export const CONSTANTE_DE_RAMPA_S = 0.005;
const TAMANO_DE_ANALISIS = 512;

export interface CadenaDeVoz extends ProcesadorDeAudio {
  fijarAbierta(abierta: boolean): void;
  // The meter's level (0..1) of what reaches the gate, and of what leaves it.
  nivelDeEntrada(): number;
  nivelEnviado(): number;
}

interface Grafo {
  fuente: MediaStreamAudioSourceNode;
  ganancia: GainNode;
  antes: AnalyserNode;
  despues: AnalyserNode;
  destino: MediaStreamAudioDestinationNode;
}

function montar(contexto: AudioContext, pista: MediaStreamTrack, abierta: boolean): Grafo {
  const fuente = contexto.createMediaStreamSource(new MediaStream([pista]));
  const ganancia = contexto.createGain();
  ganancia.gain.value = abierta ? 1 : 0;
  const antes = contexto.createAnalyser();
  const despues = contexto.createAnalyser();
  antes.fftSize = TAMANO_DE_ANALISIS;
  despues.fftSize = TAMANO_DE_ANALISIS;
  const destino = contexto.createMediaStreamDestination();
  destino.channelCount = 1;
  fuente.connect(antes);
  fuente.connect(ganancia);
  ganancia.connect(despues);
  ganancia.connect(destino);
  if (contexto.state === 'suspended') void contexto.resume();
  return { fuente, ganancia, antes, despues, destino };
}

function desmontar(grafo: Grafo): void {
  grafo.fuente.disconnect();
  grafo.ganancia.disconnect();
  for (const pista of grafo.destino.stream.getTracks()) pista.stop();
}

export function crearCadena(supresion: ProcesadorDeAudio | null, abiertaAlEmpezar: boolean): CadenaDeVoz {
  let grafo: Grafo | undefined;
  let contexto: AudioContext | undefined;
  let abierta = abiertaAlEmpezar;
  const muestras = new Float32Array(TAMANO_DE_ANALISIS);
  const nivelDe = (analizador: AnalyserNode | undefined): number => {
    if (!analizador) return 0;
    analizador.getFloatTimeDomainData(muestras);
    return nivelDeMedidor(valorEficaz(muestras));
  };

  let cola: Promise<void> = Promise.resolve();
  const enOrden = (paso: () => Promise<void>): Promise<void> => {
    const siguiente = cola.then(paso);
    cola = siguiente.catch(() => undefined);
    return siguiente;
  };
  const quitar = (): void => {
    if (grafo) desmontar(grafo);
    grafo = undefined;
    cadena.processedTrack = undefined;
  };
  const poner = async (opciones: AudioProcessorOptions, paso: 'init' | 'restart'): Promise<void> => {
    quitar();
    const delCliente = opciones.audioContext;
    if (!delCliente) throw new Error('La cadena de voz necesita el contexto de audio de la pista.');
    contexto = delCliente;
    let origen = opciones.track;
    if (supresion) {
      await supresion[paso]({ ...opciones, audioContext: delCliente });
      origen = supresion.processedTrack ?? origen;
    }
    grafo = montar(delCliente, origen, abierta);
    cadena.processedTrack = grafo.destino.stream.getAudioTracks()[0];
  };

  const cadena: CadenaDeVoz = {
    name: NOMBRE_DE_LA_CADENA,
    processedTrack: undefined,
    init: (opciones) => enOrden(() => poner(opciones, 'init')),
    restart: (opciones) => enOrden(() => poner(opciones, 'restart')),
    destroy: () =>
      enOrden(async () => {
        quitar();
        await supresion?.destroy();
      }),
    fijarAbierta(nueva) {
      if (nueva === abierta) return;
      abierta = nueva;
      if (grafo && contexto) {
        const { gain } = grafo.ganancia;
        // The ramp starts from where the gain is now, even halfway through the last one.
        gain.cancelScheduledValues(contexto.currentTime);
        gain.setValueAtTime(gain.value, contexto.currentTime);
        gain.setTargetAtTime(abierta ? 1 : 0, contexto.currentTime, CONSTANTE_DE_RAMPA_S);
      }
    },
    nivelDeEntrada: () => nivelDe(grafo?.antes),
    nivelEnviado: () => nivelDe(grafo?.despues),
  };
  return cadena;
}
