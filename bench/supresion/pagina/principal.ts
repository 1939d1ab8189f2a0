// The measuring page of the strong noise suppression: the page's own modules, driven from
// Node over DevTools (Chromium, or the desktop host's engine) through `window.supresion`.
// The support check is in the page's script and the processor with the model comes in the
// script loaded lazily, as in the product's page; the worklet's parts are imported here too, for
// the policy's probes and the model's cost.
import { fuenteDelWorklet, NOMBRE_DEL_PROCESADOR, nucleoDeSupresion } from '../../../ui/call/supresion/nucleo';
import { admiteSupresionFuerte, cargarSupresionFuerte } from '../../../ui/call/supresion/soporte';

type Modo = 'fuerte' | 'navegador' | 'ninguna';

const { crearSupresionFuerte, moduloDelModelo } = await cargarSupresionFuerte();

// Policy violations the page met, as the engine reports them.
const violaciones: string[] = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violaciones.push(`${e.effectiveDirective} ${e.blockedURI}`);
});

const mensaje = (error: unknown): string => (error instanceof Error ? `${error.name}: ${error.message}` : String(error));

// The model's cost per 10 ms frame on this page's thread, over `tramos` frames of a noisy
// signal after a warm-up; timed in batches of 20 (2 to 10 ms), the clock being coarse (100 µs).
// The lower figures are the model's own cost; the median includes what else the machine runs.
async function coste(tramos: number): Promise<{ mediana: number; p10: number; media: number; minimo: number; simd: boolean }> {
  const nucleo = nucleoDeSupresion();
  // Asynchronously: the main thread may not instantiate a module this size synchronously.
  const { importaciones, enlazar } = nucleo.prepararModelo();
  const modelo = enlazar(await WebAssembly.instantiate(await moduloDelModelo(), importaciones));
  // A second of a noisy tone, fed frame after frame (the model overwrites each frame it takes).
  const senal = new Float32Array(100 * nucleo.MUESTRAS_POR_TRAMO);
  let semilla = 1;
  for (let i = 0; i < senal.length; i++) {
    semilla = (semilla * 1103515245 + 12345) >>> 0;
    senal[i] = (semilla / 2 ** 32 - 0.5) * 0.1 + 0.3 * Math.sin(i / 7);
  }
  const tramo = new Float32Array(nucleo.MUESTRAS_POR_TRAMO);
  let siguiente = 0;
  const uno = (): void => {
    tramo.set(senal.subarray(siguiente, siguiente + tramo.length));
    siguiente = (siguiente + tramo.length) % senal.length;
    modelo.procesarTramo(tramo);
  };
  for (let i = 0; i < 200; i++) uno();
  const LOTE = 20;
  const porTramo: number[] = [];
  for (let hechos = 0; hechos < tramos; hechos += LOTE) {
    const inicio = performance.now();
    for (let i = 0; i < LOTE; i++) uno();
    porTramo.push((performance.now() - inicio) / LOTE);
  }
  modelo.liberar();
  porTramo.sort((a, b) => a - b);
  const media = porTramo.reduce((a, b) => a + b, 0) / porTramo.length;
  return {
    mediana: porTramo[Math.floor(porTramo.length / 2)] ?? NaN,
    p10: porTramo[Math.floor(porTramo.length / 10)] ?? NaN,
    media,
    minimo: porTramo[0] ?? NaN,
    simd: admiteSupresionFuerte(),
  };
}

// What the page's policy lets through: the model's compilation, the worklet's module from a
// blob: URL, a data: URL and the page's own origin, and the processor's construction inside
// the worklet (where the model is instantiated). 'ok' or the error.
async function politica(): Promise<Record<string, string>> {
  const resultado: Record<string, string> = {};
  const intentar = async (nombre: string, paso: () => Promise<unknown>): Promise<void> => {
    try {
      await paso();
      resultado[nombre] = 'ok';
    } catch (error) {
      resultado[nombre] = mensaje(error);
    }
  };
  await intentar('compilar', () => moduloDelModelo());
  const fuente = fuenteDelWorklet();
  const probarModulo = async (url: string): Promise<void> => {
    const contexto = new AudioContext({ sampleRate: 48000 });
    try {
      await contexto.audioWorklet.addModule(url);
    } finally {
      await contexto.close();
    }
  };
  await intentar('worklet blob:', async () => {
    const url = URL.createObjectURL(new Blob([fuente], { type: 'text/javascript' }));
    await probarModulo(url);
  });
  await intentar('worklet data:', () => probarModulo(`data:text/javascript;base64,${btoa(fuente)}`));
  await intentar('worklet propio', () => probarModulo(new URL('./worklet.js', location.href).href));
  await intentar('procesador', async () => {
    const contexto = new AudioContext({ sampleRate: 48000 });
    try {
      const url = URL.createObjectURL(new Blob([fuente], { type: 'text/javascript' }));
      await contexto.audioWorklet.addModule(url);
      const modulo = await moduloDelModelo();
      const nodo = new AudioWorkletNode(contexto, NOMBRE_DEL_PROCESADOR, { processorOptions: { modulo }, outputChannelCount: [1] });
      await new Promise<void>((resolver, rechazar) => {
        nodo.onprocessorerror = (e) => rechazar(new Error(`processorerror ${(e as ErrorEvent).message ?? ''}`));
        setTimeout(resolver, 300);
      });
    } finally {
      await contexto.close();
    }
  });
  resultado.violaciones = violaciones.join(' | ');
  return resultado;
}

const restricciones = (modo: Modo): MediaTrackConstraints => ({
  echoCancellation: true,
  noiseSuppression: modo === 'navegador',
  autoGainControl: false,
});

// Records `ms` of the microphone as a call would send it in `modo`, after `espera` ms of
// warm-up; gives the samples (48 kHz mono float32) as base64.
async function grabar(modo: Modo, ms: number, espera = 1000): Promise<string> {
  const microfono = await navigator.mediaDevices.getUserMedia({ audio: restricciones(modo) });
  const pista = microfono.getAudioTracks()[0];
  if (!pista) throw new Error('sin pista de micrófono');
  // A context like the media client's own, at whatever rate the engine picks.
  const delCliente = new AudioContext();
  const procesador = modo === 'fuerte' ? crearSupresionFuerte() : undefined;
  let enviada = pista;
  if (procesador) {
    await procesador.init({ kind: 'audio' as never, track: pista, audioContext: delCliente });
    if (!procesador.processedTrack) throw new Error('el procesador no dio pista');
    enviada = procesador.processedTrack;
  }
  const grabadora = new AudioContext({ sampleRate: 48000 });
  const fuente = grabadora.createMediaStreamSource(new MediaStream([enviada]));
  const nodo = grabadora.createScriptProcessor(4096, 1, 1);
  const trozos: Float32Array[] = [];
  let grabando = false;
  nodo.onaudioprocess = (e) => {
    if (grabando) trozos.push(new Float32Array(e.inputBuffer.getChannelData(0)));
  };
  fuente.connect(nodo);
  nodo.connect(grabadora.destination);
  await new Promise((r) => setTimeout(r, espera));
  grabando = true;
  await new Promise((r) => setTimeout(r, ms));
  grabando = false;
  fuente.disconnect();
  nodo.disconnect();
  await grabadora.close();
  await procesador?.destroy();
  await delCliente.close();
  pista.stop();
  const total = trozos.reduce((n, t) => n + t.length, 0);
  const todo = new Float32Array(total);
  let desde = 0;
  for (const t of trozos) {
    todo.set(t, desde);
    desde += t.length;
  }
  const bytes = new Uint8Array(todo.buffer);
  let binario = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binario += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binario);
}

// Starts and stops the processor on one microphone `veces` times, as leaving and entering a
// call does, the client's context alternately at the model's rate (the processor uses it) and at
// 44.1 kHz (the processor makes its own). Gives the output tracks still live at the end (0 when
// every stop released its own) and, for each cycle, the state of the context the processor ran
// in, once stopped: the client's must still run, the processor's own must be closed.
async function ciclos(veces: number): Promise<{ vivas: number; contextos: string[] }> {
  const microfono = await navigator.mediaDevices.getUserMedia({ audio: restricciones('fuerte') });
  const pista = microfono.getAudioTracks()[0];
  if (!pista) throw new Error('sin pista de micrófono');
  const salidas: MediaStreamTrack[] = [];
  const contextos: string[] = [];
  for (let i = 0; i < veces; i++) {
    const delCliente = new AudioContext({ sampleRate: i % 2 === 0 ? 48000 : 44100 });
    const procesador = crearSupresionFuerte();
    await procesador.init({ kind: 'audio' as never, track: pista, audioContext: delCliente });
    if (procesador.processedTrack) salidas.push(procesador.processedTrack);
    const usado = procesador.contexto;
    await procesador.destroy();
    await new Promise((r) => setTimeout(r, 200));
    contextos.push(`${usado === delCliente ? 'del cliente' : 'propio'} ${usado?.state ?? 'ninguno'}`);
    await delCliente.close();
  }
  pista.stop();
  return { vivas: salidas.filter((p) => p.readyState === 'live').length, contextos };
}

// The client's restart (a device change, an unmute that reacquires the microphone): the
// processor moves to the new microphone track; the output it gave before ends, the new one is
// live and carries the new microphone's sound.
async function reinicio(): Promise<{ anteriorTerminada: boolean; nuevaViva: boolean; suena: boolean }> {
  const microfono = async (): Promise<MediaStreamTrack> => {
    const pista = (await navigator.mediaDevices.getUserMedia({ audio: restricciones('fuerte') })).getAudioTracks()[0];
    if (!pista) throw new Error('sin pista de micrófono');
    return pista;
  };
  const primera = await microfono();
  const segunda = await microfono();
  const delCliente = new AudioContext({ sampleRate: 48000 });
  const procesador = crearSupresionFuerte();
  await procesador.init({ kind: 'audio' as never, track: primera, audioContext: delCliente });
  const anterior = procesador.processedTrack;
  primera.stop();
  await procesador.restart({ kind: 'audio' as never, track: segunda, audioContext: delCliente });
  const nueva = procesador.processedTrack;
  if (!anterior || !nueva) throw new Error('el procesador no dio pista');
  const medidor = delCliente.createAnalyser();
  delCliente.createMediaStreamSource(new MediaStream([nueva])).connect(medidor);
  let maximo = 0;
  const muestras = new Float32Array(medidor.fftSize);
  for (let i = 0; i < 30; i++) {
    await new Promise((r) => setTimeout(r, 50));
    medidor.getFloatTimeDomainData(muestras);
    for (const m of muestras) maximo = Math.max(maximo, Math.abs(m));
  }
  const resultado = { anteriorTerminada: anterior.readyState === 'ended', nuevaViva: nueva.readyState === 'live', suena: maximo > 0.01 };
  await procesador.destroy();
  segunda.stop();
  await delCliente.close();
  return resultado;
}

declare global {
  interface Window {
    supresion: {
      coste: typeof coste;
      politica: typeof politica;
      grabar: typeof grabar;
      ciclos: typeof ciclos;
      reinicio: typeof reinicio;
      admite: () => boolean;
      violaciones: () => string[];
    };
  }
}

window.supresion = { coste, politica, grabar, ciclos, reinicio, admite: () => admiteSupresionFuerte(), violaciones: () => [...violaciones] };
document.getElementById('app')?.setAttribute('data-listo', 'si');
