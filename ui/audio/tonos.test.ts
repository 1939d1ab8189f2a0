import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { probarAltavoz, reproducir, tonoDePrueba, tonosDeAviso, wavDeTonos } from './tonos';

const hex = (bytes: Uint8Array): string => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join(' ');

function muestras(wav: Uint8Array): number[] {
  const vista = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
  return Array.from({ length: (wav.byteLength - 44) / 2 }, (_, i) => vista.getInt16(44 + 2 * i, true));
}

const mayorMagnitud = (valores: number[]): number => valores.reduce((m, v) => Math.max(m, Math.abs(v)), 0);

const CABECERA_AVISO =
  '52 49 46 46 a4 16 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 c0 5d 00 00 80 bb 00 00 02 00 10 00 64 61 74 61 80 16 00 00';
const CABECERA_PRUEBA =
  '52 49 46 46 24 96 00 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 01 00 80 bb 00 00 00 77 01 00 02 00 10 00 64 61 74 61 00 96 00 00';

const INICIO_660 = [0, 5, 21, 46, 78, 117, 159, 201];
const INICIO_440 = [0, 4, 14, 31, 55, 84, 117, 155];

describe('mute cue', () => {
  it('falls from 660 to 440 Hz when muting', () => {
    const wav = wavDeTonos(tonosDeAviso.silenciar);
    expect(wav.byteLength).toBe(5804);
    expect(hex(wav.subarray(0, 44))).toBe(CABECERA_AVISO);
    const m = muestras(wav);
    expect(m.slice(0, 8)).toEqual(INICIO_660);
    expect(m.slice(1434, 1440)).toEqual([61, 29, 6, -7, -9, 0]);
    expect(m.slice(1440, 1448)).toEqual(INICIO_440);
    expect(m.at(-1)).toBe(0);
    expect(mayorMagnitud(m)).toBe(5898);
  });

  it('rises from 440 to 660 Hz when unmuting', () => {
    const wav = wavDeTonos(tonosDeAviso.activar);
    expect(hex(wav.subarray(0, 44))).toBe(CABECERA_AVISO);
    const m = muestras(wav);
    expect(m.slice(0, 8)).toEqual(INICIO_440);
    expect(m.slice(1440, 1448)).toEqual(INICIO_660);
  });

  it.each([
    [[440, 550, 660], 4320],
    [[], 0],
  ])('sizes the file by the number of tones: %j', (frecuencias, cuantas) => {
    const wav = wavDeTonos(frecuencias);
    const vista = new DataView(wav.buffer);
    expect(wav.byteLength).toBe(44 + 2 * cuantas);
    expect(vista.getUint32(4, true)).toBe(36 + 2 * cuantas);
    expect(vista.getUint32(40, true)).toBe(2 * cuantas);
    expect(hex(wav.subarray(8, 40))).toBe(CABECERA_AVISO.slice(8 * 3, 40 * 3 - 1));
  });
});

describe('test tone', () => {
  it('is 0.4 s of 440 Hz at 48 kHz with 20 ms fades', () => {
    const wav = tonoDePrueba();
    expect(wav.byteLength).toBe(38444);
    expect(hex(wav.subarray(0, 44))).toBe(CABECERA_PRUEBA);
    const m = muestras(wav);
    expect(m.slice(0, 8)).toEqual([0, 1, 2, 5, 9, 15, 21, 28]);
    expect(m.slice(-6)).toEqual([-17, -12, -7, -4, -1, 0]);
    expect(mayorMagnitud(m)).toBe(9830);
  });
});

// happy-dom's audio element never plays, so playback runs against this one:
// it records what it was asked and lets the test decide how playback goes.
class AudioDePrueba extends EventTarget {
  static creados: AudioDePrueba[] = [];
  static conSalida = true;
  static alCrear: (audio: AudioDePrueba) => void = () => undefined;

  readonly src: string;
  ended = false;
  error: { code: number; message: string } | null = null;
  sinkId = '';
  setSinkId?: (id: string) => Promise<void>;
  play = vi.fn((): Promise<void> => Promise.resolve());
  elegirSalida = vi.fn((id: string): Promise<void> => {
    this.sinkId = id;
    return Promise.resolve();
  });

  constructor(src: string) {
    super();
    this.src = src;
    if (AudioDePrueba.conSalida) this.setSinkId = this.elegirSalida;
    AudioDePrueba.creados.push(this);
    AudioDePrueba.alCrear(this);
  }

  terminar(): void {
    this.ended = true;
    this.dispatchEvent(new Event('pause'));
    this.dispatchEvent(new Event('ended'));
  }

  fallar(mensaje: string): void {
    this.error = { code: 3, message: mensaje };
    this.dispatchEvent(new Event('error'));
  }
}

const URL_DEL_CLIP = 'blob:moltrex/clip-1';
let crear: MockInstance<typeof URL.createObjectURL>;
let revocar: MockInstance<typeof URL.revokeObjectURL>;

beforeEach(() => {
  AudioDePrueba.creados = [];
  AudioDePrueba.conSalida = true;
  AudioDePrueba.alCrear = () => undefined;
  vi.stubGlobal('Audio', AudioDePrueba);
  crear = vi.spyOn(URL, 'createObjectURL').mockReturnValue(URL_DEL_CLIP);
  revocar = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const SIN_DISPOSITIVO = new DOMException('Requested device not found', 'NotFoundError');
const NO_PERMITIDO = new DOMException('play() failed', 'NotAllowedError');

const clip = (): Blob => new Blob([wavDeTonos(tonosDeAviso.activar)], { type: 'audio/wav' });

// Lets pending promise callbacks run.
const pausa = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

function unico(): AudioDePrueba {
  expect(AudioDePrueba.creados).toHaveLength(1);
  return AudioDePrueba.creados[0]!;
}

describe('reproducir', () => {
  it('plays the clip from its object URL once the device is applied, and completes at its end', async () => {
    let aplicar = (): void => undefined;
    AudioDePrueba.alCrear = (a) => a.elegirSalida.mockReturnValueOnce(new Promise<void>((r) => (aplicar = r)));
    const c = clip();
    let terminado = false;
    const reproduccion = reproducir(c, 'out-2').then(() => (terminado = true));
    await pausa();
    const audio = unico();
    expect(crear).toHaveBeenCalledWith(c);
    expect(audio.src).toBe(URL_DEL_CLIP);
    expect(audio.elegirSalida).toHaveBeenCalledExactlyOnceWith('out-2');
    expect(audio.play).not.toHaveBeenCalled();

    aplicar();
    await pausa();
    expect(audio.play).toHaveBeenCalledTimes(1);
    expect(terminado).toBe(false);
    expect(revocar).not.toHaveBeenCalled();

    audio.terminar();
    await reproduccion;
    expect(revocar).toHaveBeenCalledExactlyOnceWith(URL_DEL_CLIP);
  });

  it.each([
    ['a chosen device with output selection', 'out-2', true, 'out-2'],
    ['the default device', 'default', true, null],
    ['a chosen device without output selection', 'out-2', false, null],
  ])('on %s, selects the output %s', async (_caso, dispositivo, conSalida, elegido) => {
    AudioDePrueba.conSalida = conSalida;
    const reproduccion = reproducir(clip(), dispositivo);
    await pausa();
    const audio = unico();
    if (elegido === null) {
      expect(audio.elegirSalida).not.toHaveBeenCalled();
    } else {
      expect(audio.elegirSalida).toHaveBeenCalledExactlyOnceWith(elegido);
    }
    expect(audio.play).toHaveBeenCalledTimes(1);
    audio.terminar();
    await reproduccion;
    expect(revocar).toHaveBeenCalledExactlyOnceWith(URL_DEL_CLIP);
  });

  it.each<[string, string, (a: AudioDePrueba) => void, (a: AudioDePrueba) => void, unknown, boolean]>([
    [
      'the device cannot be selected',
      'out-gone',
      (a) => a.elegirSalida.mockRejectedValueOnce(SIN_DISPOSITIVO),
      () => undefined,
      SIN_DISPOSITIVO,
      false,
    ],
    [
      'the element fails while the device is being selected',
      'out-2',
      (a) => a.elegirSalida.mockReturnValueOnce(new Promise<void>(() => undefined)),
      (a) => a.fallar('DEMUXER_ERROR_COULD_NOT_OPEN'),
      new Error('DEMUXER_ERROR_COULD_NOT_OPEN'),
      false,
    ],
    ['playback is refused', 'default', (a) => a.play.mockRejectedValueOnce(NO_PERMITIDO), () => undefined, NO_PERMITIDO, true],
    [
      'playback breaks off with an error after it started',
      'out-2',
      () => undefined,
      (a) => a.fallar('AUDIO_RENDERER_ERROR'),
      new Error('AUDIO_RENDERER_ERROR'),
      true,
    ],
    [
      'playback breaks off with an error that carries no text',
      'default',
      () => undefined,
      (a) => a.fallar(''),
      new Error('El sonido se cortó antes de terminar.'),
      true,
    ],
    [
      'playback stops short of the end',
      'default',
      () => undefined,
      (a) => a.dispatchEvent(new Event('pause')),
      new Error('El sonido se cortó antes de terminar.'),
      true,
    ],
  ])('fails when %s, with the URL already revoked', async (_caso, dispositivo, preparar, actuar, error, jugo) => {
    AudioDePrueba.alCrear = preparar;
    let revocadaAlFallar = false;
    const resultado = reproducir(clip(), dispositivo).then(
      () => 'terminada',
      (e: unknown) => {
        revocadaAlFallar = revocar.mock.calls.length === 1;
        return e;
      },
    );
    await pausa();
    const audio = unico();
    actuar(audio);
    const fallo = await resultado;
    if (error instanceof DOMException) expect(fallo).toBe(error);
    else expect(fallo).toEqual(error);
    expect(revocadaAlFallar).toBe(true);
    expect(revocar).toHaveBeenCalledExactlyOnceWith(URL_DEL_CLIP);
    expect(audio.play).toHaveBeenCalledTimes(jugo ? 1 : 0);
  });
});

describe('probarAltavoz', () => {
  it('plays the test tone as a WAV clip on the given device', async () => {
    const prueba = probarAltavoz('out-3');
    await pausa();
    const audio = unico();
    const enviado = crear.mock.calls[0]![0] as Blob;
    expect(enviado.type).toBe('audio/wav');
    expect(new Uint8Array(await enviado.arrayBuffer())).toEqual(tonoDePrueba());
    expect(audio.sinkId).toBe('out-3');
    audio.terminar();
    await expect(prueba).resolves.toBeUndefined();
    expect(revocar).toHaveBeenCalledExactlyOnceWith(URL_DEL_CLIP);
  });
});
