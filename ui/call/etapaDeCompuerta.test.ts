import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CONSTANTE_DE_RAMPA_S, fuenteDelTrabajador, nucleoDeLaEtapa, type MensajeALaEtapa } from './etapaDeCompuerta';

const FRECUENCIA = 48000;
const nucleo = nucleoDeLaEtapa(CONSTANTE_DE_RAMPA_S);

// The gains of the next `ms` milliseconds.
function ganancias(rampa: ReturnType<typeof nucleo.crearRampa>, ms: number): Float32Array {
  const cuantas = (FRECUENCIA * ms) / 1000;
  const salida = new Float32Array(cuantas);
  rampa.avanzar(salida, cuantas);
  return salida;
}

const mayorSalto = (valores: Float32Array, desde: number): number =>
  valores.reduce((mayor, valor, i) => Math.max(mayor, Math.abs(valor - (i === 0 ? desde : (valores[i - 1] ?? 0)))), 0);

describe('the ramp of the gate', () => {
  it('holds exactly 1 open and exactly 0 closed, so open frames pass untouched and closed ones are silence', () => {
    for (const abierta of [true, false]) {
      const rampa = nucleo.crearRampa(FRECUENCIA, abierta);
      const salida = new Float32Array(480);
      expect(rampa.avanzar(salida, 480)).toBe(abierta ? 1 : 0);
      expect(new Set(salida)).toEqual(new Set([abierta ? 1 : 0]));
    }
  });

  it.each([
    { abierta: true, desde: 0 },
    { abierta: false, desde: 1 },
  ])('moving to $abierta, it starts without a step, is within 1 % after 25 ms and exact after 50 ms', ({ abierta, desde }) => {
    const rampa = nucleo.crearRampa(FRECUENCIA, !abierta);
    rampa.fijar(abierta);
    const primeros = ganancias(rampa, 25);
    // No click: no sample's gain jumps by more than half a percent.
    expect(mayorSalto(primeros, desde)).toBeLessThan(0.005);
    expect(Math.abs((primeros.at(-1) ?? NaN) - (abierta ? 1 : 0))).toBeLessThan(0.01);
    const despues = ganancias(rampa, 25);
    expect(despues.at(-1)).toBe(abierta ? 1 : 0);
  });

  it('turned back halfway, goes on from where the gain is', () => {
    const rampa = nucleo.crearRampa(FRECUENCIA, false);
    rampa.fijar(true);
    const subida = ganancias(rampa, 3);
    const alVolver = subida.at(-1) ?? NaN;
    expect(alVolver).toBeGreaterThan(0.3);
    expect(alVolver).toBeLessThan(0.8);
    rampa.fijar(false);
    const bajada = ganancias(rampa, 3);
    expect(mayorSalto(bajada, alVolver)).toBeLessThan(0.005);
    expect(bajada.at(-1)).toBeLessThan(alVolver);
  });
});

// A frame as the engine gives it: planar 32-bit float samples.
class DatoFalso {
  static creados: DatoFalso[] = [];
  readonly format = 'f32-planar';
  readonly sampleRate: number;
  readonly numberOfFrames: number;
  readonly numberOfChannels: number;
  readonly timestamp: number;
  readonly planos: Float32Array[];
  cerrado = false;
  constructor(init: { sampleRate: number; numberOfFrames: number; numberOfChannels: number; timestamp: number; data: Float32Array }) {
    this.sampleRate = init.sampleRate;
    this.numberOfFrames = init.numberOfFrames;
    this.numberOfChannels = init.numberOfChannels;
    this.timestamp = init.timestamp;
    this.planos = Array.from({ length: init.numberOfChannels }, (_, c) =>
      init.data.slice(c * init.numberOfFrames, (c + 1) * init.numberOfFrames),
    );
    DatoFalso.creados.push(this);
  }
  copyTo(destino: Float32Array, { planeIndex }: { planeIndex: number }): void {
    destino.set(this.planos[planeIndex] ?? []);
  }
  close(): void {
    this.cerrado = true;
  }
}

// A 10 ms frame of two channels at a constant level each.
const tramo = (n: number, niveles = [0.5, -0.25]): DatoFalso =>
  new DatoFalso({
    sampleRate: FRECUENCIA,
    numberOfFrames: 480,
    numberOfChannels: niveles.length,
    timestamp: n * 10000,
    data: Float32Array.from({ length: 480 * niveles.length }, (_, i) => niveles[Math.floor(i / 480)] ?? 0),
  });

describe("the worker's stage", () => {
  const global = globalThis as { AudioData?: unknown };
  const previo = global.AudioData;
  beforeEach(() => {
    global.AudioData = DatoFalso;
    DatoFalso.creados = [];
  });
  afterEach(() => {
    global.AudioData = previo;
  });

  // Starts the stage on a stream the test writes frames into; gives the frames that came out and
  // the levels it told.
  function empezar(abierta: boolean, medir = false) {
    const niveles: number[] = [];
    const ambito: Parameters<typeof nucleo.atender>[0] = {
      onmessage: null,
      postMessage: ({ eficaz }) => void niveles.push(eficaz),
    };
    nucleo.atender(ambito);
    const entrada = new TransformStream<AudioData, AudioData>();
    const salidas: DatoFalso[] = [];
    const escribible = new WritableStream<AudioData>({ write: (dato) => void salidas.push(dato as unknown as DatoFalso) });
    const decir = (mensaje: MensajeALaEtapa): void => ambito.onmessage?.({ data: mensaje });
    decir({ tipo: 'empezar', legible: entrada.readable, escribible, abierta, medir });
    const escritor = entrada.writable.getWriter();
    const enviar = async (dato: DatoFalso): Promise<void> => {
      await escritor.write(dato as unknown as AudioData);
      // Lets the frame through the pipe.
      for (let i = 0; i < 10; i++) await Promise.resolve();
    };
    return { salidas, niveles, enviar, decir, cerrar: () => escritor.close() };
  }

  it('passes open frames as they are, closes to silence on every channel, and frees what it copied', async () => {
    const etapa = empezar(true);
    const primero = tramo(0);
    await etapa.enviar(primero);
    expect(etapa.salidas).toEqual([primero]);
    expect(primero.cerrado).toBe(false);

    etapa.decir({ tipo: 'abierta', abierta: false });
    const cerrando = [tramo(1), tramo(2), tramo(3), tramo(4), tramo(5), tramo(6)];
    for (const dato of cerrando) await etapa.enviar(dato);
    expect(cerrando.every((dato) => dato.cerrado)).toBe(true);
    // The last one is past the ramp: silence made without reading the frame.
    const [rampa, , , , , ultimo] = etapa.salidas.slice(1);
    // Both channels get the same gain, sample by sample.
    const [izquierdo, derecho] = rampa?.planos ?? [];
    expect(izquierdo?.[0]).toBeCloseTo(0.5 * (1 - 1 / (CONSTANTE_DE_RAMPA_S * FRECUENCIA)), 3);
    expect(izquierdo?.map((m, i) => m / -2 - (derecho?.[i] ?? NaN)).every((d) => Math.abs(d) < 1e-7)).toBe(true);
    expect(ultimo?.planos.every((plano) => plano.every((m) => m === 0))).toBe(true);
    expect(ultimo?.timestamp).toBe(60000);
    await etapa.cerrar();
  });

  it('closed from the start sends silence until it opens, then ramps up', async () => {
    const etapa = empezar(false);
    await etapa.enviar(tramo(0));
    expect(etapa.salidas[0]?.planos[0]?.every((m) => m === 0)).toBe(true);
    etapa.decir({ tipo: 'abierta', abierta: true });
    await etapa.enviar(tramo(1));
    const subida = etapa.salidas[1]?.planos[0] ?? new Float32Array();
    expect(subida[0]).toBeLessThan(0.01);
    // Two time constants into the ramp.
    expect(subida.at(-1)).toBeCloseTo(0.5 * (1 - Math.exp(-2)), 2);
    await etapa.cerrar();
  });

  it('tells the level of every frame as it reaches the gate, closed or open, when asked, and only then', async () => {
    const etapa = empezar(false, true);
    await etapa.enviar(tramo(0, [0.5, -0.25]));
    etapa.decir({ tipo: 'abierta', abierta: true });
    for (const [n, nivel] of [0.1, 0.2, 0, 0.4, 0.8].entries()) await etapa.enviar(tramo(n + 1, [nivel, 1]));
    // The first channel's RMS, from the frame before the gate: the first one went out as silence.
    expect(etapa.niveles.map((n) => Number(n.toFixed(6)))).toEqual([0.5, 0.1, 0.2, 0, 0.4, 0.8]);
    expect(etapa.salidas[0]?.planos[0]?.every((m) => m === 0)).toBe(true);
    await etapa.cerrar();

    const sinMedir = empezar(false);
    await sinMedir.enviar(tramo(0));
    expect(sinMedir.niveles).toEqual([]);
    await sinMedir.cerrar();
  });

  it('runs in the worker from its own source text, with nothing from outside', () => {
    const ambito: { onmessage: unknown; postMessage: () => void } = { onmessage: null, postMessage: () => {} };
    new Function('self', fuenteDelTrabajador())(ambito);
    expect(typeof ambito.onmessage).toBe('function');
  });
});
