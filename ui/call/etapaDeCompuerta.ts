// The gate's stage on the track the call sends: the microphone's frames, as the engine captures
// them, go through a worker that multiplies them by the gate's gain, which follows a short ramp
// (no click), and come out as a track of their own. Frames are pushed along as they arrive, so
// the stage adds no buffering of its own; a Web Audio graph in between would have the frames
// cross into the audio context's clock, which costs the older engines tens of milliseconds and
// an uneven pace on the wire.
//
// With the voice-activity threshold the worker also tells the page the level of every frame it
// sees, before the gate: the threshold then reads the very frames the gate passes, as they pass,
// instead of an analyser in the audio context, which sees them only after that crossing.
//
// The worker's part lives in one self-contained function: its source text, not a bundled
// module, is what the worker runs, so its body may use nothing from outside itself but the
// platform's globals. The tests call the same function.

// The time constant of the ramp: the gain is within 1 % of its target after about 25 ms.
export const CONSTANTE_DE_RAMPA_S = 0.005;

// What the page tells the worker.
export type MensajeALaEtapa =
  | {
      tipo: 'empezar';
      legible: ReadableStream<AudioData>;
      escribible: WritableStream<AudioData>;
      abierta: boolean;
      // Whether to tell each frame's level.
      medir: boolean;
    }
  | { tipo: 'abierta'; abierta: boolean };

// What the worker tells the page: the RMS of a frame's first channel, as it reaches the gate.
export interface NivelDeLaEtapa {
  eficaz: number;
}

export interface Rampa {
  fijar(abierta: boolean): void;
  // The gain for each of `cuantas` samples from now on, written into `ganancias`; the gain when
  // it holds throughout (1: the frame may go out untouched, 0: silence), else null.
  avanzar(ganancias: Float32Array, cuantas: number): number | null;
}

export interface AmbitoDelTrabajador {
  onmessage: ((evento: { data: MensajeALaEtapa }) => void) | null;
  postMessage(mensaje: NivelDeLaEtapa): void;
}

export interface NucleoDeLaEtapa {
  crearRampa(frecuencia: number, abierta: boolean): Rampa;
  atender(ambito: AmbitoDelTrabajador): void;
}

export function nucleoDeLaEtapa(constante: number): NucleoDeLaEtapa {
  // Closer than this to its target, the gain is the target: exact silence lets the encoder's
  // discontinuous transmission take over, exact unity passes frames untouched.
  const CERCA = 1e-4;

  function crearRampa(frecuencia: number, abierta: boolean): Rampa {
    const paso = Math.exp(-1 / (constante * frecuencia));
    let ganancia = abierta ? 1 : 0;
    let objetivo = ganancia;
    return {
      fijar(nueva) {
        objetivo = nueva ? 1 : 0;
      },
      avanzar(ganancias, cuantas) {
        if (ganancia === objetivo) {
          ganancias.fill(ganancia, 0, cuantas);
          return ganancia;
        }
        for (let i = 0; i < cuantas; i++) {
          ganancia = objetivo + (ganancia - objetivo) * paso;
          if (Math.abs(ganancia - objetivo) < CERCA) ganancia = objetivo;
          ganancias[i] = ganancia;
        }
        return null;
      },
    };
  }

  function atender(ambito: AmbitoDelTrabajador): void {
    let rampa: Rampa | undefined;
    let abiertaAlEmpezar = false;
    let medir = false;
    let ganancias = new Float32Array(0);
    let muestras = new Float32Array(0);
    let medida = new Float32Array(0);

    const decirNivel = (dato: AudioData): void => {
      const cuantas = dato.numberOfFrames;
      if (medida.length < cuantas) medida = new Float32Array(cuantas);
      const plano = medida.subarray(0, cuantas);
      dato.copyTo(plano, { planeIndex: 0, format: 'f32-planar' });
      let suma = 0;
      for (let i = 0; i < cuantas; i++) suma += (plano[i] ?? 0) * (plano[i] ?? 0);
      ambito.postMessage({ eficaz: cuantas > 0 ? Math.sqrt(suma / cuantas) : 0 });
    };

    const aplicar = (dato: AudioData, salida: TransformStreamDefaultController<AudioData>): void => {
      const cuantas = dato.numberOfFrames;
      const canales = dato.numberOfChannels;
      if (medir) decirNivel(dato);
      rampa ??= crearRampa(dato.sampleRate, abiertaAlEmpezar);
      if (ganancias.length < cuantas) ganancias = new Float32Array(cuantas);
      const fija = rampa.avanzar(ganancias, cuantas);
      if (fija === 1) {
        salida.enqueue(dato);
        return;
      }
      if (muestras.length < cuantas * canales) muestras = new Float32Array(cuantas * canales);
      if (fija === 0) muestras.fill(0, 0, cuantas * canales);
      else {
        for (let canal = 0; canal < canales; canal++) {
          const plano = muestras.subarray(canal * cuantas, (canal + 1) * cuantas);
          dato.copyTo(plano, { planeIndex: canal, format: 'f32-planar' });
          for (let i = 0; i < cuantas; i++) plano[i] = (plano[i] ?? 0) * (ganancias[i] ?? 0);
        }
      }
      salida.enqueue(
        new AudioData({
          format: 'f32-planar',
          sampleRate: dato.sampleRate,
          numberOfFrames: cuantas,
          numberOfChannels: canales,
          timestamp: dato.timestamp,
          data: muestras.subarray(0, cuantas * canales),
        }),
      );
      dato.close();
    };

    ambito.onmessage = ({ data }) => {
      if (data.tipo === 'abierta') {
        abiertaAlEmpezar = data.abierta;
        rampa?.fijar(data.abierta);
        return;
      }
      abiertaAlEmpezar = data.abierta;
      medir = data.medir;
      // Ends when the microphone's track ends or the page stops the stage.
      data.legible
        .pipeThrough(new TransformStream<AudioData, AudioData>({ transform: aplicar }))
        .pipeTo(data.escribible)
        .catch(() => undefined);
    };
  }

  return { crearRampa, atender };
}

// The worker's script.
export function fuenteDelTrabajador(): string {
  return `(${nucleoDeLaEtapa.toString()})(${CONSTANTE_DE_RAMPA_S}).atender(self);\n`;
}

// The engine's interfaces for a track's frames, which the DOM library does not declare.
interface ProcesadorDePista {
  readonly readable: ReadableStream<AudioData>;
}
interface GeneradorDePista extends MediaStreamTrack {
  readonly writable: WritableStream<AudioData>;
}
interface ConPistasEnFlujo {
  MediaStreamTrackProcessor?: new (opciones: { track: MediaStreamTrack }) => ProcesadorDePista;
  MediaStreamTrackGenerator?: new (opciones: { kind: 'audio' }) => GeneradorDePista;
  AudioData?: unknown;
  Worker?: unknown;
}

export function admiteEtapaEnFlujo(): boolean {
  const global = globalThis as ConPistasEnFlujo;
  return (
    typeof global.MediaStreamTrackProcessor === 'function' &&
    typeof global.MediaStreamTrackGenerator === 'function' &&
    typeof global.AudioData === 'function' &&
    typeof global.Worker === 'function'
  );
}

export interface EtapaDeCompuerta {
  // What the call sends.
  readonly pista: MediaStreamTrack;
  fijarAbierta(abierta: boolean): void;
  cerrar(): void;
}

// Needs admiteEtapaEnFlujo(). With `alEficaz`, the stage gives it the RMS of every frame that
// reaches the gate, as the frame reaches it.
export function crearEtapaDeCompuerta(origen: MediaStreamTrack, abierta: boolean, alEficaz?: (eficaz: number) => void): EtapaDeCompuerta {
  const global = globalThis as ConPistasEnFlujo;
  const Procesador = global.MediaStreamTrackProcessor;
  const Generador = global.MediaStreamTrackGenerator;
  if (!Procesador || !Generador) throw new Error('Este motor no da las pistas en flujo.');
  const procesador = new Procesador({ track: origen });
  const generador = new Generador({ kind: 'audio' });
  const direccion = URL.createObjectURL(new Blob([fuenteDelTrabajador()], { type: 'text/javascript' }));
  const trabajador = new Worker(direccion);
  const empezar: MensajeALaEtapa = {
    tipo: 'empezar',
    legible: procesador.readable,
    escribible: generador.writable,
    abierta,
    medir: alEficaz !== undefined,
  };
  if (alEficaz) trabajador.onmessage = ({ data }: MessageEvent<NivelDeLaEtapa>) => alEficaz(data.eficaz);
  trabajador.postMessage(empezar, [procesador.readable, generador.writable]);
  return {
    pista: generador,
    fijarAbierta(nueva) {
      const mensaje: MensajeALaEtapa = { tipo: 'abierta', abierta: nueva };
      trabajador.postMessage(mensaje);
    },
    cerrar() {
      trabajador.terminate();
      URL.revokeObjectURL(direccion);
      generador.stop();
    },
  };
}
