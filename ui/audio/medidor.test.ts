import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { crearMedidor, SEGMENTOS, segmentosDelMedidor, segmentosEncendidos } from './medidor';
import { AudioFalso } from './audioFalso';

let audio: AudioFalso;

beforeEach(() => {
  audio = new AudioFalso().instalar();
});

afterEach(() => audio.desinstalar());

// One scale for every meter of the page: the settings screen's and the call rows'.
describe('segmentosEncendidos', () => {
  it.each([
    [0, 0],
    [0.04, 0],
    [1 / 24, 1],
    [0.125, 2],
    [0.5, 6],
    [0.55, 7],
    [1, 12],
    [1.3, 12],
    [-0.2, 0],
    [Number.NaN, 0],
  ])('level %s lights %s segments', (nivel, segmentos) => {
    expect(segmentosEncendidos(nivel)).toBe(segmentos);
  });

  it('counts the segments it draws', () => {
    expect(segmentosDelMedidor).toEqual(Array.from({ length: SEGMENTOS }, (_, i) => i + 1));
  });
});

describe('a meter over a slow microphone', () => {
  // The three requests of a start on "viejo", then "default", then "mic-b",
  // opened in the given order after all three were asked for.
  it.each<[string, number[]]>([
    ['in the order asked', [0, 1, 2]],
    ['newest first', [2, 1, 0]],
    ['newest in the middle', [0, 2, 1]],
  ])('ends with one measurement, on the id asked last, when they open %s', async (_caso, orden) => {
    audio.lento = true;
    const niveles: number[] = [];
    const medidor = crearMedidor((n) => niveles.push(n));
    for (const id of ['viejo', 'default', 'mic-b']) medidor.medir(id);
    expect(audio.pedidos.map((p) => p.deviceId)).toEqual(['viejo', 'default', 'mic-b']);

    // Stale meters would report full scale, the latest one silence.
    for (const i of orden) {
      audio.senal = i === 2 ? 0 : 1;
      audio.pedidos[i]!.abrir();
      await flushPromises();
    }

    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['mic-b']);
    expect(audio.contextosAbiertos()).toHaveLength(1);
    expect(niveles.every((n) => n === 0)).toBe(true);
    audio.senal = 1;
    audio.fotograma();
    expect(niveles.at(-1)).toBe(1);
    expect(audio.fotogramasPendientes()).toBe(1);
    medidor.detener();
  });

  it('runs nothing once stopped, even when a start completes afterwards', async () => {
    audio.lento = true;
    const niveles: number[] = [];
    const medidor = crearMedidor((n) => niveles.push(n));
    medidor.medir('mic-a');
    medidor.detener();
    audio.senal = 1;
    audio.pedidos[0]!.abrir();
    await flushPromises();
    audio.fotograma();

    expect(audio.abiertas()).toEqual([]);
    expect(audio.contextosAbiertos()).toEqual([]);
    expect(audio.fotogramasPendientes()).toBe(0);
    expect(niveles).toEqual([0]);
  });

  it('stops the running measurement and reports 0 before starting the next', async () => {
    const niveles: number[] = [];
    const medidor = crearMedidor((n) => niveles.push(n));
    audio.senal = 1;
    medidor.medir('mic-a');
    await flushPromises();
    medidor.medir('mic-b');
    await flushPromises();

    expect(niveles).toEqual([0, 1, 0, 1]);
    expect(audio.abiertas().map((p) => p.deviceId)).toEqual(['mic-b']);
    medidor.detener();
    expect(audio.abiertas()).toEqual([]);
  });

  it('stays dark, and quiet, when the microphone cannot be opened', async () => {
    audio.rechazo = () => new DOMException('busy', 'NotReadableError');
    const niveles: number[] = [];
    const medidor = crearMedidor((n) => niveles.push(n));
    medidor.medir('mic-a');
    await flushPromises();

    expect(niveles).toEqual([0]);
    medidor.detener();
  });
});
