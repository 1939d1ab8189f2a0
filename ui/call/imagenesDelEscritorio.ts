// A share the desktop takes (the host's picker and stream, where the engine cannot capture the
// screen) as a video track of this document: the host hands each frame over its loopback
// channel, and a track generator turns the frames into a track the call publishes like any
// other share. Each frame is answered once written, which is what lets the host send the next.

// The host's frame: a header of four little-endian 32-bit numbers (width, height, pixel order,
// zero), then the rows with no padding.
const CABECERA = 16;
const ORDENES = ['BGRX', 'BGRA', 'RGBX', 'RGBA'] as const;
type OrdenDePixeles = (typeof ORDENES)[number];

// A still screen sends no new frames; its last one goes again this often, so that a person who
// joins later, or a decoder that asks for a new key frame, gets a picture.
const REPETIR_MS = 250;

export const NO_LLEGO = 'La pantalla del escritorio no llegó a esta ventana.';
export const NO_SE_PUEDE = 'Esta ventana no puede mostrar la pantalla del escritorio.';

export interface Cabecera {
  ancho: number;
  alto: number;
  orden: OrdenDePixeles;
}

// null for a frame that is not one: short, of no size, of an unknown order, or whose rows do
// not fill its bytes exactly.
export function leerCabecera(datos: ArrayBuffer): Cabecera | null {
  if (datos.byteLength < CABECERA) return null;
  const vista = new DataView(datos, 0, CABECERA);
  const ancho = vista.getUint32(0, true);
  const alto = vista.getUint32(4, true);
  const orden = ORDENES[vista.getUint32(8, true)];
  if (orden === undefined || ancho === 0 || alto === 0) return null;
  if (datos.byteLength !== CABECERA + ancho * alto * 4) return null;
  return { ancho, alto, orden };
}

// What the engines have and their type library does not declare yet.
interface EscritorDeImagenes {
  write(imagen: VideoFrame): Promise<void>;
  close(): Promise<void>;
}
interface GeneradorDePista extends MediaStreamTrack {
  readonly writable: { getWriter(): EscritorDeImagenes };
}
type ConstructorDeGenerador = new (opciones: { kind: 'video' }) => GeneradorDePista;

function constructorDeGenerador(): ConstructorDeGenerador | undefined {
  return (globalThis as { MediaStreamTrackGenerator?: ConstructorDeGenerador }).MediaStreamTrackGenerator;
}

export interface PistaDelEscritorio {
  pista: MediaStreamTrack;
  // Ends the track and the connection; harmless twice.
  cerrar: () => void;
}

// Resolves once the first frame is in the track (so it has its size when published). Fails
// with a Spanish sentence when nothing arrives within `ms`, the channel refuses, or this engine
// cannot make a track of frames. Once resolved, the track ends by itself when the channel closes.
export function abrirImagenesDelEscritorio(direccion: string, ms = 10000): Promise<PistaDelEscritorio> {
  const Generador = constructorDeGenerador();
  if (Generador === undefined || typeof VideoFrame === 'undefined') return Promise.reject(new Error(NO_SE_PUEDE));
  return new Promise((resolver, rechazar) => {
    const generador = new Generador({ kind: 'video' });
    const escritor = generador.writable.getWriter();
    const canal = new WebSocket(direccion);
    canal.binaryType = 'arraybuffer';
    let primera = true;
    let cerrada = false;
    let cola = Promise.resolve();
    let ultima: ArrayBuffer | null = null;
    let escrita = 0;

    const cerrar = (): void => {
      if (cerrada) return;
      cerrada = true;
      clearTimeout(plazo);
      clearInterval(repeticion);
      canal.close();
      escritor.close().catch(() => {});
      generador.stop();
    };
    const fallar = (mensaje: string): void => {
      if (!primera) return cerrar();
      primera = false;
      cerrar();
      rechazar(new Error(mensaje));
    };
    const plazo = setTimeout(() => fallar(NO_LLEGO), ms);

    const escribir = async (datos: ArrayBuffer, nueva: boolean): Promise<void> => {
      const cabecera = leerCabecera(datos);
      if (cabecera === null || cerrada) return;
      ultima = datos;
      escrita = performance.now();
      const imagen = new VideoFrame(new Uint8Array(datos, CABECERA), {
        format: cabecera.orden,
        codedWidth: cabecera.ancho,
        codedHeight: cabecera.alto,
        timestamp: Math.round(performance.now() * 1000),
      });
      try {
        // The generator takes the frame and closes it.
        await escritor.write(imagen);
      } catch {
        imagen.close();
        fallar(NO_SE_PUEDE);
        return;
      }
      if (cerrada) return;
      if (nueva) canal.send('1');
      if (primera) {
        primera = false;
        clearTimeout(plazo);
        resolver({ pista: generador, cerrar });
      }
    };

    canal.onmessage = (evento: MessageEvent<unknown>) => {
      const datos = evento.data;
      if (!(datos instanceof ArrayBuffer)) return;
      cola = cola.then(() => escribir(datos, true));
    };
    const repeticion = setInterval(() => {
      const repetida = ultima;
      if (repetida === null || performance.now() - escrita < REPETIR_MS) return;
      cola = cola.then(() => escribir(repetida, false));
    }, REPETIR_MS);
    canal.onerror = () => fallar(NO_LLEGO);
    canal.onclose = () => fallar(NO_LLEGO);
  });
}
