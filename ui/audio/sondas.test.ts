import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { grabarPrueba, listarDispositivos, medirMicrofono, nivelDeMedidor, valorEficaz } from './sondas';
import { AudioFalso, GrabadoraFalsa, denegado } from './audioFalso';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';

let audio: AudioFalso;

beforeEach(() => {
  audio = new AudioFalso().instalar();
});

afterEach(() => {
  audio.desinstalar();
  vi.useRealTimers();
});

describe('valorEficaz', () => {
  it.each<[string, ArrayLike<number>, number]>([
    ['an empty list', [], 0],
    ['1 and −1', [1, -1], 1],
    ['0.5 and a sample that is not a number', [0.5, Number.NaN], Math.sqrt(0.125)],
    ['0.5 and infinities, which count as 0 but still count', [0.5, Infinity, -Infinity, 0.5], Math.sqrt(0.125)],
    ['a buffer of samples', Float32Array.of(0.5, -0.5, 0.5, -0.5), 0.5],
  ])('of %s', (_caso, muestras, esperado) => {
    expect(valorEficaz(muestras)).toBeCloseTo(esperado, 12);
  });
});

describe('nivelDeMedidor', () => {
  it.each<[string, number, number]>([
    ['0', 0, 0],
    ['a negative value', -0.5, 0],
    ['not a number', Number.NaN, 0],
    ['infinity', Infinity, 0],
    ['minus infinity', -Infinity, 0],
    ['−60 dBFS exactly', 0.001, 0],
    ['below −60 dBFS', 0.0001, 0],
    ['−40 dBFS', 0.01, 1 / 3],
    ['−30 dBFS', Math.sqrt(0.001), 0.5],
    ['−20 dBFS', 0.1, 2 / 3],
    ['0.5', 0.5, 0.8997],
    ['full scale', 1, 1],
    ['above full scale', 2, 1],
  ])('of %s', (_caso, eficaz, nivel) => {
    expect(nivelDeMedidor(eficaz)).toBeCloseTo(nivel, 4);
  });
});

describe('listarDispositivos', () => {
  it('asks for the permission, releases it before enumerating, and lists inputs and outputs in platform order', async () => {
    audio.dispositivos = [
      { kind: 'audiooutput', deviceId: 'default', label: 'Predeterminado' },
      { kind: 'audioinput', deviceId: 'mic-b', label: 'Micrófono B' },
      { kind: 'videoinput', deviceId: 'cam', label: 'Cámara' },
      { kind: 'audioinput', deviceId: 'default', label: 'Predeterminado' },
      { kind: 'audioinput', deviceId: 'mic-a', label: '' },
      { kind: 'audiooutput', deviceId: 'out-1', label: '' },
    ];

    expect(await listarDispositivos()).toEqual({
      microfonos: [
        { id: 'mic-b', nombre: 'Micrófono B' },
        { id: 'default', nombre: 'Predeterminado' },
        { id: 'mic-a', nombre: 'Dispositivo sin nombre' },
      ],
      altavoces: [
        { id: 'default', nombre: 'Predeterminado' },
        { id: 'out-1', nombre: 'Dispositivo sin nombre' },
      ],
    });
    expect(audio.pedidos.map((p) => p.restricciones)).toEqual([{ audio: true }]);
    expect(audio.vivasAlEnumerar).toEqual([]);
  });

  it('fails with the platform error, and lists nothing, when access is refused', async () => {
    const fallo = denegado();
    audio.rechazo = () => fallo;
    audio.dispositivos = [{ kind: 'audioinput', deviceId: 'mic-a', label: 'A' }];

    await expect(listarDispositivos()).rejects.toBe(fallo);
    expect(audio.vivasAlEnumerar).toBeNull();
  });
});

describe('medirMicrofono', () => {
  it('opens the microphone with only the device preference and no gain control, and listens without playing', async () => {
    const detener = await medirMicrofono('mic-a', () => undefined);

    expect(audio.pedidos.map((p) => p.restricciones)).toEqual([{ audio: { deviceId: 'mic-a', autoGainControl: false } }]);
    const [contexto] = audio.contextos;
    const [analizador] = contexto!.analizadores;
    expect(analizador!.fftSize).toBe(1024);
    expect(contexto!.fuentes).toEqual([{ captura: audio.pedidos[0]!.captura, destinos: [analizador] }]);
    expect(analizador!.salidas).toEqual([]);
    detener();
  });

  it('reports a first level before it completes, then one per frame from one reused buffer', async () => {
    const niveles: number[] = [];
    audio.senal = 0.1;
    const midiendo = medirMicrofono('mic-a', (n) => niveles.push(n));
    const detener = await midiendo;
    expect(niveles).toHaveLength(1);
    expect(niveles[0]).toBeCloseTo(2 / 3, 6);

    audio.senal = 0;
    audio.fotograma();
    audio.senal = 1;
    audio.fotograma();
    expect(niveles.slice(1)).toEqual([0, 1]);

    const { buffers } = audio.contextos[0]!.analizadores[0]!;
    expect(buffers).toHaveLength(3);
    expect(new Set(buffers).size).toBe(1);
    expect(buffers[0]).toHaveLength(1024);
    detener();
  });

  it('once stopped, has released the microphone and its context and reports nothing more', async () => {
    const niveles: number[] = [];
    const detener = await medirMicrofono('mic-a', (n) => niveles.push(n));
    audio.fotograma();
    detener();
    detener();
    audio.fotograma();
    await Promise.resolve();

    expect(niveles).toHaveLength(2);
    expect(audio.abiertas()).toEqual([]);
    expect(audio.contextosAbiertos()).toEqual([]);
    expect(audio.fotogramasPendientes()).toBe(0);
  });

  it('stops for good when stopped from inside its own callback', async () => {
    let detener: (() => void) | undefined;
    let veces = 0;
    detener = await medirMicrofono('mic-a', () => {
      veces++;
      detener?.();
    });
    audio.fotograma();
    audio.fotograma();

    expect(veces).toBe(2);
    expect(audio.fotogramasPendientes()).toBe(0);
  });

  it('fails with the platform error when the microphone cannot be opened', async () => {
    const fallo = new DOMException('busy', 'NotReadableError');
    audio.rechazo = () => fallo;
    const alNivel = vi.fn();

    await expect(medirMicrofono('mic-a', alNivel)).rejects.toBe(fallo);
    expect(alNivel).not.toHaveBeenCalled();
    expect(audio.contextos).toEqual([]);
  });

  it('releases the microphone when no audio context can be made', async () => {
    const fallo = new Error('sin audio');
    vi.stubGlobal('AudioContext', function AudioContext() {
      throw fallo;
    });
    try {
      await expect(medirMicrofono('mic-a', () => undefined)).rejects.toBe(fallo);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(audio.abiertas()).toEqual([]);
  });
});

describe('grabarPrueba', () => {
  const restricciones: RestriccionesDeCaptura = {
    deviceId: 'mic-a',
    echoCancellation: true,
    noiseSuppression: false,
    autoGainControl: false,
    voiceIsolation: false,
  };

  it('records for the given time from the moment the microphone is open, and releases it with the clip', async () => {
    vi.useFakeTimers();
    audio.lento = true;
    const grabando = grabarPrueba(restricciones, 4000);
    // The time counts from the opening, however long that takes.
    await vi.advanceTimersByTimeAsync(2500);
    expect(audio.grabadoras).toEqual([]);
    audio.pedidos[0]!.abrir();
    await vi.advanceTimersByTimeAsync(0);

    const [grabadora] = audio.grabadoras;
    expect(grabadora!.state).toBe('recording');
    expect(grabadora!.argumentosDeInicio).toEqual([]);
    await vi.advanceTimersByTimeAsync(3999);
    expect(grabadora!.state).toBe('recording');
    await vi.advanceTimersByTimeAsync(1);
    expect(grabadora!.state).toBe('inactive');
    expect(audio.abiertas()).toHaveLength(1);

    await vi.runAllTimersAsync();
    const clip = await grabando;
    expect(audio.pedidos[0]!.restricciones).toEqual({ audio: restricciones });
    expect(audio.abiertas()).toEqual([]);
    expect(clip.type).toBe(GrabadoraFalsa.TIPO);
    vi.useRealTimers();
    expect(await clip.text()).toBe('voz');
  });

  it('fails with the platform error when the microphone cannot be opened', async () => {
    const fallo = denegado();
    audio.rechazo = () => fallo;
    await expect(grabarPrueba(restricciones, 4000)).rejects.toBe(fallo);
    expect(audio.grabadoras).toEqual([]);
  });

  it('fails, and releases the microphone, when the recorder fails', async () => {
    vi.useFakeTimers();
    const fallo = new DOMException('fallo', 'UnknownError');
    const grabando = grabarPrueba(restricciones, 4000);
    const resultado = grabando.then(
      () => 'grabó',
      (e: unknown) => e,
    );
    await vi.advanceTimersByTimeAsync(1000);
    audio.grabadoras[0]!.fallar(fallo);
    await vi.advanceTimersByTimeAsync(3000);

    expect(await resultado).toBe(fallo);
    expect(audio.abiertas()).toEqual([]);
  });
});
