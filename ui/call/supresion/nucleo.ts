// The part of the strong noise suppression that runs in the audio worklet: the model's
// WebAssembly instance, the adapter from the render quantum (128 samples) to the model's frame
// (480 samples, 10 ms at 48 kHz), and the processor that the worklet registers.
//
// All of it lives in one self-contained function: its source text, not a bundled module, is
// what the worklet loads, so the body may use nothing from outside itself but the platform's
// globals. The page, the tests and the bench call the same function to get the model and the
// adapter without a worklet.

// The audio worklet's globals, present only where the worklet runs.
interface ProcesadorBase {
  readonly port: MessagePort;
}
declare const AudioWorkletProcessor: new () => ProcesadorBase;
declare function registerProcessor(nombre: string, clase: new (opciones: { processorOptions?: unknown }) => ProcesadorBase): void;
declare const sampleRate: number;

// The processor's name in the worklet's registry.
export const NOMBRE_DEL_PROCESADOR = 'moltrex-supresion-fuerte';
// What the node sends the processor to free the model before the node is dropped.
export const MENSAJE_LIBERAR = 'liberar';

// The model on one channel: takes a frame of MUESTRAS_POR_TRAMO samples in [-1, 1] and writes the
// cleaned frame over it; gives the model's voice probability for that frame.
export interface ModeloDeRuido {
  procesarTramo(tramo: Float32Array): number;
  liberar(): void;
}

// Turns render quanta into model frames and back, at a fixed delay of LATENCIA samples.
export interface AdaptadorDeBloques {
  procesar(entrada: Float32Array | undefined, salida: Float32Array): void;
}

export interface NucleoDeSupresion {
  readonly MUESTRAS_POR_TRAMO: number;
  readonly LATENCIA: number;
  // Instantiates synchronously: in the worklet (the page's main thread allows it only for
  // modules under 4 kB).
  crearModelo(modulo: WebAssembly.Module): ModeloDeRuido;
  // The imports the model's instance needs, and the model made from that instance: for an
  // instance made asynchronously.
  prepararModelo(): { importaciones: WebAssembly.Imports; enlazar(instancia: WebAssembly.Instance): ModeloDeRuido };
  crearAdaptador(procesarTramo: (tramo: Float32Array) => void): AdaptadorDeBloques;
  // Registers the processor; only inside an audio worklet.
  registrar(nombre: string, mensajeLiberar: string): void;
}

export function nucleoDeSupresion(): NucleoDeSupresion {
  const MUESTRAS_POR_TRAMO = 480;
  // The model works on 16-bit sample values.
  const ESCALA = 32768;
  // The least delay that never leaves a quantum without output: a frame completes every 480
  // samples, a quantum is asked for every 128, and 128·k mod 480 reaches at most 448. A whole
  // frame is used: 10 ms.
  const LATENCIA = MUESTRAS_POR_TRAMO;
  const PAGINA_WASM = 65536;

  interface Exportaciones {
    memory: WebAssembly.Memory;
    __wasm_call_ctors(): void;
    emscripten_stack_init(): void;
    rnnoise_create(modelo: number): number;
    rnnoise_destroy(estado: number): void;
    rnnoise_process_frame(estado: number, salida: number, entrada: number): number;
    malloc(bytes: number): number;
    free(puntero: number): void;
  }

  function prepararModelo(): { importaciones: WebAssembly.Imports; enlazar(instancia: WebAssembly.Instance): ModeloDeRuido } {
    let memoria: WebAssembly.Memory | undefined;
    const bytes = (): Uint8Array => new Uint8Array((memoria as WebAssembly.Memory).buffer);
    // The three functions the compiled C library asks of its runtime.
    const importaciones = {
      env: {
        emscripten_memcpy_big(destino: number, origen: number, cuantos: number): void {
          bytes().copyWithin(destino, origen, origen + cuantos);
        },
        emscripten_resize_heap(pedido: number): number {
          const actual = (memoria as WebAssembly.Memory).buffer.byteLength;
          const paginas = Math.ceil(((pedido >>> 0) - actual) / PAGINA_WASM);
          if (paginas <= 0) return 1;
          try {
            (memoria as WebAssembly.Memory).grow(paginas);
            return 1;
          } catch {
            return 0;
          }
        },
        __assert_fail(): never {
          throw new Error('el modelo de ruido falló una comprobación interna');
        },
      },
    };
    function enlazar(instancia: WebAssembly.Instance): ModeloDeRuido {
      const e = instancia.exports as unknown as Exportaciones;
      memoria = e.memory;
      e.emscripten_stack_init();
      e.__wasm_call_ctors();
      const estado = e.rnnoise_create(0);
      const entrada = e.malloc(MUESTRAS_POR_TRAMO * 4);
      const salida = e.malloc(MUESTRAS_POR_TRAMO * 4);
      if (!estado || !entrada || !salida) throw new Error('no hay memoria para el modelo de ruido');
      let libre = false;
      return {
        procesarTramo(tramo: Float32Array): number {
          if (libre) throw new Error('el modelo de ruido ya se liberó');
          // Views made anew each frame: the memory's buffer changes when it grows.
          const buffer = (memoria as WebAssembly.Memory).buffer;
          const vistaEntrada = new Float32Array(buffer, entrada, MUESTRAS_POR_TRAMO);
          for (let i = 0; i < MUESTRAS_POR_TRAMO; i++) vistaEntrada[i] = (tramo[i] ?? 0) * ESCALA;
          const voz = e.rnnoise_process_frame(estado, salida, entrada);
          const vistaSalida = new Float32Array((memoria as WebAssembly.Memory).buffer, salida, MUESTRAS_POR_TRAMO);
          for (let i = 0; i < MUESTRAS_POR_TRAMO; i++) tramo[i] = (vistaSalida[i] ?? 0) / ESCALA;
          return voz;
        },
        liberar(): void {
          if (libre) return;
          libre = true;
          e.rnnoise_destroy(estado);
          e.free(entrada);
          e.free(salida);
        },
      };
    }
    return { importaciones, enlazar };
  }

  function crearModelo(modulo: WebAssembly.Module): ModeloDeRuido {
    const { importaciones, enlazar } = prepararModelo();
    return enlazar(new WebAssembly.Instance(modulo, importaciones));
  }

  function crearAdaptador(procesarTramo: (tramo: Float32Array) => void): AdaptadorDeBloques {
    const tramo = new Float32Array(MUESTRAS_POR_TRAMO);
    let llenas = 0;
    // Output waiting to be played, as a ring; it starts with LATENCIA samples of silence.
    const capacidad = 4 * MUESTRAS_POR_TRAMO;
    const anillo = new Float32Array(capacidad);
    let lectura = 0;
    let pendientes = LATENCIA;
    return {
      procesar(entrada: Float32Array | undefined, salida: Float32Array): void {
        const cuantas = salida.length;
        for (let i = 0; i < cuantas; i++) {
          tramo[llenas++] = entrada ? (entrada[i] ?? 0) : 0;
          if (llenas === MUESTRAS_POR_TRAMO) {
            procesarTramo(tramo);
            let escritura = (lectura + pendientes) % capacidad;
            for (let j = 0; j < MUESTRAS_POR_TRAMO; j++) {
              anillo[escritura] = tramo[j] ?? 0;
              escritura = (escritura + 1) % capacidad;
            }
            pendientes += MUESTRAS_POR_TRAMO;
            llenas = 0;
          }
        }
        for (let i = 0; i < cuantas; i++) {
          // Never short with quanta of 128 (see LATENCIA); any other size gets silence if it is.
          if (pendientes === 0) {
            salida[i] = 0;
            continue;
          }
          salida[i] = anillo[lectura] ?? 0;
          lectura = (lectura + 1) % capacidad;
          pendientes--;
        }
      },
    };
  }

  function registrar(nombre: string, mensajeLiberar: string): void {
    class ProcesadorDeSupresion extends AudioWorkletProcessor {
      private modelo: ModeloDeRuido | undefined;
      private adaptador: AdaptadorDeBloques;

      constructor(opciones: { processorOptions?: unknown }) {
        super();
        if (sampleRate !== 48000) throw new Error(`el modelo de ruido pide 48 kHz, no ${sampleRate} Hz`);
        const { modulo } = opciones.processorOptions as { modulo: WebAssembly.Module };
        const modelo = crearModelo(modulo);
        this.modelo = modelo;
        this.adaptador = crearAdaptador((t) => {
          modelo.procesarTramo(t);
        });
        this.port.onmessage = (evento: MessageEvent): void => {
          if (evento.data === mensajeLiberar) {
            this.modelo?.liberar();
            this.modelo = undefined;
          }
        };
      }

      process(entradas: Float32Array[][], salidas: Float32Array[][]): boolean {
        // Once freed, the processor ends and the node goes silent.
        if (!this.modelo) return false;
        const salida = salidas[0]?.[0];
        if (salida) this.adaptador.procesar(entradas[0]?.[0], salida);
        return true;
      }
    }
    registerProcessor(nombre, ProcesadorDeSupresion);
  }

  return { MUESTRAS_POR_TRAMO, LATENCIA, crearModelo, prepararModelo, crearAdaptador, registrar };
}

// The worklet's module: the function above, called and registering its processor.
export function fuenteDelWorklet(): string {
  return `(${nucleoDeSupresion.toString()})().registrar(${JSON.stringify(NOMBRE_DEL_PROCESADOR)}, ${JSON.stringify(MENSAJE_LIBERAR)});\n`;
}
