// The microphone's audio path as one processor of the media client's local audio track: the
// strong noise suppression when there is one, then the gate, which opens and closes with a
// short ramp (no click), then what the call sends. Mute stays the client's own; the gate only
// decides whether an unmuted microphone's sound goes out. The level before the gate is what the
// voice-activity threshold reads; what is sent is that level while the gate is open and nothing
// while it is closed.
//
// The gate is the frames' own stage (etapaDeCompuerta.ts) where the engine gives a track's
// frames; elsewhere, a gain node in the audio context. A chain made with `alNivel` (the
// threshold's) has the stage tell the level of every frame as it reaches the gate: that is then
// the level before the gate, and `alNivel` hears each one at once.
import type { AudioProcessorOptions, Track, TrackProcessor } from 'livekit-client/core';
import { nivelDeMedidor, valorEficaz } from '../audio/sondas';
import { admiteEtapaEnFlujo, CONSTANTE_DE_RAMPA_S, crearEtapaDeCompuerta, type EtapaDeCompuerta } from './etapaDeCompuerta';

export type ProcesadorDeAudio = TrackProcessor<Track.Kind.Audio, AudioProcessorOptions>;

export const NOMBRE_DE_LA_CADENA = 'moltrex-cadena-de-voz';
const TAMANO_DE_ANALISIS = 512;

export interface CadenaDeVoz extends ProcesadorDeAudio {
  fijarAbierta(abierta: boolean): void;
  // The meter's level (0..1) of what reaches the gate, and of what leaves it.
  nivelDeEntrada(): number;
  nivelEnviado(): number;
}

interface Grafo {
  compuerta: EtapaDeCompuerta;
  // The meter's level (0..1) of what reaches the gate now.
  nivel(): number;
  desmontar(): void;
}

// The gate as a gain node between the track and a track of the context's making.
function compuertaDeGanancia(contexto: AudioContext, origen: MediaStreamTrack, abierta: boolean): EtapaDeCompuerta {
  const fuente = contexto.createMediaStreamSource(new MediaStream([origen]));
  const ganancia = contexto.createGain();
  ganancia.gain.value = abierta ? 1 : 0;
  const destino = contexto.createMediaStreamDestination();
  destino.channelCount = 1;
  fuente.connect(ganancia);
  ganancia.connect(destino);
  const pista = destino.stream.getAudioTracks()[0];
  if (!pista) throw new Error('El contexto de audio no dio la pista de la voz.');
  return {
    pista,
    fijarAbierta(nueva) {
      const { gain } = ganancia;
      // The ramp starts from where the gain is now, even halfway through the last one.
      gain.cancelScheduledValues(contexto.currentTime);
      gain.setValueAtTime(gain.value, contexto.currentTime);
      gain.setTargetAtTime(nueva ? 1 : 0, contexto.currentTime, CONSTANTE_DE_RAMPA_S);
    },
    cerrar() {
      fuente.disconnect();
      ganancia.disconnect();
      pista.stop();
    },
  };
}

function montar(contexto: AudioContext, origen: MediaStreamTrack, abierta: boolean, alNivel: ((nivel: number) => void) | undefined): Grafo {
  if (contexto.state === 'suspended') void contexto.resume();
  if (alNivel && admiteEtapaEnFlujo()) {
    // The stage tells the level: no analyser in the audio context.
    let ultimo = 0;
    const compuerta = crearEtapaDeCompuerta(origen, abierta, (eficaz) => {
      ultimo = nivelDeMedidor(eficaz);
      alNivel(ultimo);
    });
    return { compuerta, nivel: () => ultimo, desmontar: () => compuerta.cerrar() };
  }
  const compuerta = admiteEtapaEnFlujo() ? crearEtapaDeCompuerta(origen, abierta) : compuertaDeGanancia(contexto, origen, abierta);
  const fuente = contexto.createMediaStreamSource(new MediaStream([origen]));
  const antes = contexto.createAnalyser();
  antes.fftSize = TAMANO_DE_ANALISIS;
  fuente.connect(antes);
  const muestras = new Float32Array(TAMANO_DE_ANALISIS);
  return {
    compuerta,
    nivel() {
      antes.getFloatTimeDomainData(muestras);
      return nivelDeMedidor(valorEficaz(muestras));
    },
    desmontar() {
      fuente.disconnect();
      compuerta.cerrar();
    },
  };
}

export function crearCadena(
  supresion: ProcesadorDeAudio | null,
  abiertaAlEmpezar: boolean,
  alNivel?: (nivel: number) => void,
): CadenaDeVoz {
  let grafo: Grafo | undefined;
  let abierta = abiertaAlEmpezar;
  const nivelAntes = (): number => grafo?.nivel() ?? 0;

  let cola: Promise<void> = Promise.resolve();
  const enOrden = (paso: () => Promise<void>): Promise<void> => {
    const siguiente = cola.then(paso);
    cola = siguiente.catch(() => undefined);
    return siguiente;
  };
  const quitar = (): void => {
    grafo?.desmontar();
    grafo = undefined;
    cadena.processedTrack = undefined;
  };
  const poner = async (opciones: AudioProcessorOptions, paso: 'init' | 'restart'): Promise<void> => {
    quitar();
    const delCliente = opciones.audioContext;
    if (!delCliente) throw new Error('La cadena de voz necesita el contexto de audio de la pista.');
    let origen = opciones.track;
    if (supresion) {
      await supresion[paso]({ ...opciones, audioContext: delCliente });
      origen = supresion.processedTrack ?? origen;
    }
    grafo = montar(delCliente, origen, abierta, alNivel);
    cadena.processedTrack = grafo.compuerta.pista;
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
      grafo?.compuerta.fijarAbierta(abierta);
    },
    nivelDeEntrada: nivelAntes,
    nivelEnviado: () => (abierta ? nivelAntes() : 0),
  };
  return cadena;
}
