// A stand-in for the platform's media interfaces in unit tests: captures that
// open at once or only when the test lets them, devices to enumerate, an audio
// context whose analyser hears a constant signal, animation frames run by hand
// and a recorder that delivers one chunk when stopped.
//
// Installed on the global object; `desinstalar` puts everything back.

export class PistaFalsa {
  detenida = false;
  constructor(readonly deviceId: string) {}
  get readyState(): MediaStreamTrackState {
    return this.detenida ? 'ended' : 'live';
  }
  stop(): void {
    this.detenida = true;
  }
}

export class CapturaFalsa {
  readonly pistas: PistaFalsa[];
  constructor(deviceId: string) {
    this.pistas = [new PistaFalsa(deviceId)];
  }
  getTracks(): PistaFalsa[] {
    return this.pistas;
  }
  getAudioTracks(): PistaFalsa[] {
    return this.pistas;
  }
}

export interface PedidoDeCaptura {
  restricciones: MediaStreamConstraints;
  /** The device asked for: `deviceId` of the audio constraints, or "default". */
  deviceId: string;
  captura: CapturaFalsa;
  /** Settled (opened or refused). */
  resuelto: boolean;
  abrir(): void;
  rechazar(fallo: unknown): void;
}

export interface DispositivoFalso {
  kind: MediaDeviceKind;
  deviceId: string;
  label: string;
}

class AnalizadorFalso {
  fftSize = 2048;
  /** Every buffer handed to `getFloatTimeDomainData`, in order. */
  readonly buffers: Float32Array[] = [];
  readonly salidas: unknown[] = [];
  constructor(private readonly audio: AudioFalso) {}
  getFloatTimeDomainData(buffer: Float32Array): void {
    this.buffers.push(buffer);
    buffer.fill(this.audio.senal);
  }
  connect(destino: unknown): void {
    this.salidas.push(destino);
  }
}

export class ContextoFalso {
  state: AudioContextState = 'running';
  readonly analizadores: AnalizadorFalso[] = [];
  /** What each source node was connected to, with the capture it reads. */
  readonly fuentes: { captura: unknown; destinos: unknown[] }[] = [];
  constructor(private readonly audio: AudioFalso) {}
  createAnalyser(): AnalizadorFalso {
    const analizador = new AnalizadorFalso(this.audio);
    this.analizadores.push(analizador);
    return analizador;
  }
  createMediaStreamSource(captura: unknown): { connect(destino: unknown): void } {
    const fuente = { captura, destinos: [] as unknown[] };
    this.fuentes.push(fuente);
    return { connect: (destino) => void fuente.destinos.push(destino) };
  }
  close(): Promise<void> {
    // As the platform does: a second close is refused.
    if (this.state === 'closed') return Promise.reject(new DOMException('ya cerrado', 'InvalidStateError'));
    this.state = 'closed';
    return Promise.resolve();
  }
}

export class GrabadoraFalsa extends EventTarget {
  static readonly TIPO = 'audio/webm;codecs=opus';
  state: RecordingState = 'inactive';
  readonly mimeType = GrabadoraFalsa.TIPO;
  argumentosDeInicio: unknown[] = [];
  constructor(readonly captura: CapturaFalsa) {
    super();
  }
  start(...argumentos: unknown[]): void {
    this.argumentosDeInicio = argumentos;
    this.state = 'recording';
  }
  stop(): void {
    if (this.state === 'inactive') return;
    this.state = 'inactive';
    // The platform delivers the data and then `stop`, both later.
    setTimeout(() => {
      const datos = Object.assign(new Event('dataavailable'), { data: new Blob(['voz'], { type: this.mimeType }) });
      this.dispatchEvent(datos);
      this.dispatchEvent(new Event('stop'));
    }, 0);
  }
  /** A failure while recording, as the platform reports it. */
  fallar(error: unknown): void {
    this.state = 'inactive';
    this.dispatchEvent(Object.assign(new Event('error'), { error }));
  }
}

export class AudioFalso {
  /** While true, captures open only when the test calls `abrir` on their request. */
  lento = false;
  /** When it gives a value for a request, that request is refused with it. */
  rechazo: (pedido: PedidoDeCaptura) => unknown = () => undefined;
  /** The constant sample value every analyser hears. */
  senal = 0;
  dispositivos: DispositivoFalso[] = [];
  readonly pedidos: PedidoDeCaptura[] = [];
  readonly contextos: ContextoFalso[] = [];
  readonly grabadoras: GrabadoraFalsa[] = [];
  /** Set by `enumerateDevices`: the tracks still live at that moment. */
  vivasAlEnumerar: PistaFalsa[] | null = null;

  private fotogramas = new Map<number, FrameRequestCallback>();
  private siguienteFotograma = 1;
  private restaurar: (() => void)[] = [];

  instalar(): this {
    const global = globalThis as Record<string, unknown>;
    const poner = (objeto: object, nombre: string, valor: unknown): void => {
      const antes = Object.getOwnPropertyDescriptor(objeto, nombre);
      Object.defineProperty(objeto, nombre, { value: valor, configurable: true, writable: true });
      this.restaurar.push(() => {
        if (antes) Object.defineProperty(objeto, nombre, antes);
        else delete (objeto as Record<string, unknown>)[nombre];
      });
    };
    const audio = this;
    poner(navigator, 'mediaDevices', {
      getUserMedia: (restricciones: MediaStreamConstraints) => this.getUserMedia(restricciones),
      enumerateDevices: () => this.enumerateDevices(),
    });
    poner(global, 'AudioContext', function AudioContext() {
      const contexto = new ContextoFalso(audio);
      audio.contextos.push(contexto);
      return contexto;
    });
    poner(global, 'MediaRecorder', function MediaRecorder(captura: CapturaFalsa) {
      const grabadora = new GrabadoraFalsa(captura);
      audio.grabadoras.push(grabadora);
      return grabadora;
    });
    poner(global, 'requestAnimationFrame', (llamada: FrameRequestCallback) => {
      const id = this.siguienteFotograma++;
      this.fotogramas.set(id, llamada);
      return id;
    });
    poner(global, 'cancelAnimationFrame', (id: number) => void this.fotogramas.delete(id));
    return this;
  }

  desinstalar(): void {
    for (const deshacer of this.restaurar.reverse()) deshacer();
    this.restaurar = [];
  }

  /** Runs the animation-frame callbacks pending now, as one frame would. */
  fotograma(): void {
    const pendientes = [...this.fotogramas.values()];
    this.fotogramas.clear();
    for (const llamada of pendientes) llamada(performance.now());
  }

  fotogramasPendientes(): number {
    return this.fotogramas.size;
  }

  /** Tracks opened and not stopped. */
  abiertas(): PistaFalsa[] {
    return this.pedidos.flatMap((p) => (p.resuelto ? p.captura.pistas : [])).filter((p) => !p.detenida);
  }

  /** Requests not yet opened or refused. */
  enEspera(): PedidoDeCaptura[] {
    return this.pedidos.filter((p) => !p.resuelto);
  }

  contextosAbiertos(): ContextoFalso[] {
    return this.contextos.filter((c) => c.state !== 'closed');
  }

  private getUserMedia(restricciones: MediaStreamConstraints): Promise<CapturaFalsa> {
    const pista = typeof restricciones.audio === 'object' ? restricciones.audio.deviceId : undefined;
    const deviceId = typeof pista === 'string' ? pista : 'default';
    return new Promise<CapturaFalsa>((resolver, rechazar) => {
      const pedido: PedidoDeCaptura = {
        restricciones,
        deviceId,
        captura: new CapturaFalsa(deviceId),
        resuelto: false,
        abrir: () => {
          if (pedido.resuelto) return;
          pedido.resuelto = true;
          resolver(pedido.captura);
        },
        rechazar: (fallo) => {
          if (pedido.resuelto) return;
          pedido.resuelto = true;
          pedido.captura.pistas.length = 0;
          rechazar(fallo);
        },
      };
      this.pedidos.push(pedido);
      const fallo = this.rechazo(pedido);
      if (fallo !== undefined) pedido.rechazar(fallo);
      else if (!this.lento) pedido.abrir();
    });
  }

  private async enumerateDevices(): Promise<DispositivoFalso[]> {
    this.vivasAlEnumerar = this.abiertas();
    return this.dispositivos.map((d) => ({ ...d }));
  }
}

export function denegado(): DOMException {
  return new DOMException('Permission denied', 'NotAllowedError');
}
