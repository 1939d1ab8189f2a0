import { describe, expect, it } from 'vitest';
import { crearCompuerta, type AjustesDeCompuerta } from './compuerta';

type Paso =
  { t: number; tecla: boolean } | { t: number; nivel: number } | { t: number; silencio: boolean } | { t: number; abierta: boolean };

function recorrer(ajustes: AjustesDeCompuerta, pasos: readonly Paso[]): void {
  const c = crearCompuerta(ajustes);
  for (const paso of pasos) {
    if ('tecla' in paso) c.tecla(paso.tecla, paso.t);
    else if ('nivel' in paso) c.nivel(paso.nivel, paso.t);
    else if ('silencio' in paso) c.silencio(paso.silencio);
    else expect(c.abierta(paso.t), `at ${paso.t} ms`).toBe(paso.abierta);
  }
}

const pulsar = (colaMs: number): AjustesDeCompuerta => ({ modo: 'pulsar', colaMs, umbral: null });

describe('push-to-talk', () => {
  it.each<[string, AjustesDeCompuerta, Paso[]]>([
    [
      'closed before any press',
      pulsar(250),
      [
        { t: 0, abierta: false },
        { t: 10_000, abierta: false },
      ],
    ],
    [
      'open while held, then for the tail',
      pulsar(250),
      [
        { t: 100, tecla: true },
        { t: 100, abierta: true },
        { t: 2100, abierta: true },
        { t: 2100, tecla: false },
        { t: 2349, abierta: true },
        { t: 2350, abierta: false },
      ],
    ],
    [
      'a press within the tail cancels the close',
      pulsar(250),
      [
        { t: 0, tecla: true },
        { t: 500, tecla: false },
        { t: 700, tecla: true },
        { t: 760, abierta: true },
        { t: 2000, abierta: true },
        { t: 2000, tecla: false },
        { t: 2249, abierta: true },
        { t: 2250, abierta: false },
      ],
    ],
    [
      'repeated downs (key repeat) keep it open and do not move the tail',
      pulsar(250),
      [
        { t: 0, tecla: true },
        { t: 40, tecla: true },
        { t: 80, tecla: true },
        { t: 100, tecla: false },
        { t: 140, tecla: false },
        { t: 349, abierta: true },
        { t: 350, abierta: false },
      ],
    ],
    [
      'no tail closes at the release',
      pulsar(0),
      [
        { t: 0, tecla: true },
        { t: 50, tecla: false },
        { t: 50, abierta: false },
      ],
    ],
    [
      'mute wins over a held key and over the tail',
      pulsar(1000),
      [
        { t: 0, silencio: true },
        { t: 0, tecla: true },
        { t: 10, abierta: false },
        { t: 20, silencio: false },
        { t: 20, abierta: true },
        { t: 30, tecla: false },
        { t: 40, silencio: true },
        { t: 50, abierta: false },
      ],
    ],
    [
      'the level does not open push-to-talk',
      { modo: 'pulsar', colaMs: 250, umbral: 0.1 },
      [
        { t: 0, nivel: 1 },
        { t: 0, abierta: false },
      ],
    ],
  ])('%s', (_caso, ajustes, pasos) => recorrer(ajustes, pasos));
});

describe('always on', () => {
  const umbral = (u: number | null): AjustesDeCompuerta => ({ modo: 'siempre', colaMs: 250, umbral: u });
  it.each<[string, AjustesDeCompuerta, Paso[]]>([
    [
      'without threshold, open whatever the level',
      umbral(null),
      [
        { t: 0, nivel: 0 },
        { t: 5000, abierta: true },
      ],
    ],
    [
      'with a threshold, closed before any voice',
      umbral(0.5),
      [
        { t: 0, nivel: 0.2 },
        { t: 0, abierta: false },
      ],
    ],
    [
      'opens at once at the threshold, closes after half a second below',
      umbral(0.5),
      [
        { t: 1000, nivel: 0.5 },
        { t: 1000, abierta: true },
        { t: 1200, nivel: 0.49 },
        { t: 1499, abierta: true },
        { t: 1500, abierta: false },
        { t: 1600, nivel: 0.9 },
        { t: 1600, abierta: true },
      ],
    ],
    [
      'each level above it restarts the half second',
      umbral(0.3),
      [
        { t: 0, nivel: 0.4 },
        { t: 400, nivel: 0.4 },
        { t: 800, abierta: true },
        { t: 900, abierta: false },
      ],
    ],
    [
      'mute wins',
      umbral(null),
      [
        { t: 0, silencio: true },
        { t: 0, abierta: false },
      ],
    ],
  ])('%s', (_caso, ajustes, pasos) => recorrer(ajustes, pasos));
});
