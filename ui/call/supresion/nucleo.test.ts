import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { bytesDelModelo } from './modelo';
import { fuenteDelWorklet, MENSAJE_LIBERAR, NOMBRE_DEL_PROCESADOR, nucleoDeSupresion } from './nucleo';

const nucleo = nucleoDeSupresion();
const CUANTO = 128;
const modulo = async (): Promise<WebAssembly.Module> => WebAssembly.compile(await bytesDelModelo());

// Runs `senal` through an adapter in quanta of 128, as the worklet does.
function pasar(senal: Float32Array, procesarTramo: (t: Float32Array) => void): Float32Array {
  const adaptador = nucleo.crearAdaptador(procesarTramo);
  const salida = new Float32Array(senal.length);
  for (let i = 0; i + CUANTO <= senal.length; i += CUANTO) {
    adaptador.procesar(senal.subarray(i, i + CUANTO), salida.subarray(i, i + CUANTO));
  }
  return salida;
}

describe('adaptador de bloques', () => {
  // A ramp tells every sample apart: a lost, repeated or misplaced one shows.
  const rampa = Float32Array.from({ length: 200 * CUANTO }, (_, i) => (i + 1) / 1e5);

  it.each([
    ['identidad', (t: Float32Array) => t, (x: number) => x],
    ['negación', (t: Float32Array) => t.forEach((v, i) => (t[i] = -v)), (x: number) => -x],
  ])('devuelve cada muestra tratada por el modelo exactamente un tramo después (%s)', (_nombre, tratar, esperado) => {
    const salida = pasar(rampa, (t) => void tratar(t));
    for (let i = 0; i < salida.length; i++) {
      const debida = i < nucleo.LATENCIA ? 0 : esperado(rampa[i - nucleo.LATENCIA] ?? NaN);
      if (salida[i] !== Math.fround(debida)) throw new Error(`muestra ${i}: ${salida[i]} en vez de ${debida}`);
    }
  });

  it('entrega al modelo tramos de 480 muestras, seguidos y completos', () => {
    const tramos: number[][] = [];
    pasar(rampa, (t) => {
      tramos.push([t.length, t[0] ?? NaN, t[t.length - 1] ?? NaN]);
    });
    expect(tramos.length).toBe(Math.floor(rampa.length / 480));
    tramos.forEach(([largo, primera, ultima], k) => {
      expect([largo, primera, ultima]).toEqual([480, Math.fround((k * 480 + 1) / 1e5), Math.fround((k * 480 + 480) / 1e5)]);
    });
  });

  it('toma la entrada que falta (el micrófono desconectado) como silencio', () => {
    const adaptador = nucleo.crearAdaptador(() => undefined);
    const salida = new Float32Array(CUANTO).fill(9);
    for (let i = 0; i < 20; i++) adaptador.procesar(undefined, salida);
    expect(Array.from(new Set(salida))).toEqual([0]);
  });
});

// The fixture's speech, pauses and noise (tests/sonidos/), as 48 kHz samples.
function fixtura(): { muestras: Float32Array; pausas: number[][]; habla: number[][] } {
  const raiz = join(__dirname, '..', '..', '..', 'tests', 'sonidos');
  const wav = readFileSync(join(raiz, 'voz-con-ruido.wav'));
  const inicio = wav.indexOf('data') + 8;
  const muestras = new Float32Array((wav.length - inicio) / 2);
  for (let i = 0; i < muestras.length; i++) muestras[i] = wav.readInt16LE(inicio + 2 * i) / 32768;
  const { pausas, habla } = JSON.parse(readFileSync(join(raiz, 'voz-con-ruido.json'), 'utf8'));
  return { muestras, pausas, habla };
}

const energia = (senal: Float32Array, tramos: number[][], retraso: number): number => {
  let suma = 0;
  let cuantas = 0;
  for (const [a = 0, b = 0] of tramos) {
    for (let i = a; i < b; i++) {
      suma += (senal[i + retraso] ?? 0) ** 2;
      cuantas++;
    }
  }
  return 10 * Math.log10(suma / cuantas);
};

// Straight from the file the model takes the pauses about 13 dB down; the engine's capture,
// whose echo canceller also filters the lowest rumble out, brings that past 15 dB (measured end
// to end in Chromium: ui/e2e/supresion.test.mjs). Here: at least 10, with the speech kept.
const MENOS_EN_PAUSAS = -10;

describe('el modelo de ruido', () => {
  it('quita el ruido de las pausas de la fixtura y deja la voz (tres vueltas, la última medida)', async () => {
    const { muestras, pausas, habla } = fixtura();
    const modelo = nucleo.crearModelo(await modulo());
    const vueltas = 3;
    const entrada = new Float32Array(muestras.length * vueltas + 2048);
    for (let v = 0; v < vueltas; v++) entrada.set(muestras, v * muestras.length);
    const salida = pasar(entrada, (t) => void modelo.procesarTramo(t));
    modelo.liberar();
    const ultima = (vueltas - 1) * muestras.length;
    const antes = { pausas: energia(entrada, pausas, ultima), habla: energia(entrada, habla, ultima) };
    const despues = {
      pausas: energia(salida, pausas, ultima + nucleo.LATENCIA),
      habla: energia(salida, habla, ultima + nucleo.LATENCIA),
    };
    expect(despues.pausas - antes.pausas).toBeLessThanOrEqual(MENOS_EN_PAUSAS);
    expect(Math.abs(despues.habla - antes.habla)).toBeLessThanOrEqual(3);
  });

  it('no se usa una vez liberado', async () => {
    const modelo = nucleo.crearModelo(await modulo());
    modelo.liberar();
    expect(() => modelo.procesarTramo(new Float32Array(480))).toThrow('ya se liberó');
  });
});

describe('el módulo del worklet', () => {
  // The worklet's source alone, in a realm with nothing but the worklet's own globals: a
  // reference to anything of this file's module scope would throw here.
  async function cargar(frecuencia: number) {
    const registrados = new Map<
      string,
      new (opciones: unknown) => {
        port: { onmessage?: (e: { data: unknown }) => void };
        process: (e: Float32Array[][], s: Float32Array[][]) => boolean;
      }
    >();
    class AudioWorkletProcessor {
      port: { onmessage?: (e: { data: unknown }) => void } = {};
    }
    runInNewContext(fuenteDelWorklet(), {
      AudioWorkletProcessor,
      registerProcessor: (nombre: string, clase: never) => registrados.set(nombre, clase),
      sampleRate: frecuencia,
      WebAssembly,
    });
    const Clase = registrados.get(NOMBRE_DEL_PROCESADOR);
    if (!Clase) throw new Error('el worklet no registró su procesador');
    return new Clase({ processorOptions: { modulo: await modulo() } });
  }

  it('registra un procesador que limpia el ruido y se detiene al liberarlo', async () => {
    const procesador = await cargar(48000);
    const { muestras, pausas } = fixtura();
    const salida = new Float32Array(muestras.length);
    for (let i = 0; i + CUANTO <= muestras.length; i += CUANTO) {
      const fuera = salida.subarray(i, i + CUANTO);
      expect(procesador.process([[muestras.subarray(i, i + CUANTO)]], [[fuera]])).toBe(true);
    }
    const [a = 0, b = 0] = pausas[1] ?? [];
    expect(energia(salida, [[a, b]], nucleo.LATENCIA) - energia(muestras, [[a, b]], 0)).toBeLessThanOrEqual(MENOS_EN_PAUSAS);
    procesador.port.onmessage?.({ data: MENSAJE_LIBERAR });
    expect(procesador.process([[muestras.subarray(0, CUANTO)]], [[new Float32Array(CUANTO)]])).toBe(false);
  });

  it.each([44100, 16000])('rechaza un contexto de %i Hz', async (frecuencia) => {
    await expect(cargar(frecuencia)).rejects.toThrow(`pide 48 kHz, no ${frecuencia} Hz`);
  });
});
