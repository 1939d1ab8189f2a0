import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConnectionState, DisconnectReason, RoomEvent, Track } from 'livekit-client/core';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import { CLAVE_VOZ, vozParaLaCaptura, vozPorDefecto, type Supresion } from '../preferencias/voz';

// A stand-in for the LiveKit room with just what the session touches; the
// real client is exercised by the end-to-end tests.
const falsos = vi.hoisted(() => {
  type Manejador = (...argumentos: unknown[]) => void;

  // What the next room's connection and microphone will do; the connection waits for
  // `esperaAlConectar` first.
  const ajustes: { falloAlConectar: unknown; falloDelMicrofono: unknown; esperaAlConectar: Promise<void> | null } = {
    falloAlConectar: null,
    falloDelMicrofono: null,
    esperaAlConectar: null,
  };

  class ParticipanteFalso {
    name = '';
    isSpeaking = false;
    audioLevel = 0;
    isMicrophoneEnabled = false;
    isScreenShareEnabled = false;
    publicaciones = new Set<string>();
    setVolume = vi.fn<(volumen: number) => void>();
    constructor(public identity: string) {}
    getTrackPublication(fuente: string): object | undefined {
      return this.publicaciones.has(fuente) ? {} : undefined;
    }
  }

  class LocalFalso extends ParticipanteFalso {
    setMicrophoneEnabled = vi.fn(async (activo: boolean) => {
      if (ajustes.falloDelMicrofono) throw ajustes.falloDelMicrofono;
      this.isMicrophoneEnabled = activo;
    });
  }

  class SalaFalsa {
    static creadas: SalaFalsa[] = [];

    state = 'disconnected';
    name = '';
    canPlaybackAudio = true;
    localParticipant = new LocalFalso('yo');
    remoteParticipants = new Map<string, ParticipanteFalso>();
    // Event names in the order handlers were registered.
    registrados: string[] = [];
    private manejadores = new Map<string, Manejador[]>();

    constructor(public opciones: unknown) {
      SalaFalsa.creadas.push(this);
    }

    on(evento: string, manejador: Manejador): this {
      this.registrados.push(evento);
      this.manejadores.set(evento, [...(this.manejadores.get(evento) ?? []), manejador]);
      return this;
    }

    off(evento: string, manejador: Manejador): this {
      this.manejadores.set(
        evento,
        (this.manejadores.get(evento) ?? []).filter((m) => m !== manejador),
      );
      return this;
    }
    cuantos(evento: string): number {
      return this.manejadores.get(evento)?.length ?? 0;
    }
    emitir(evento: string, ...argumentos: unknown[]): void {
      for (const manejador of this.manejadores.get(evento) ?? []) manejador(...argumentos);
    }

    // As the client does: a failed attempt ends with the room disconnected.
    connect = vi.fn(async (_url: string, _token: string, _opciones?: unknown) => {
      await ajustes.esperaAlConectar;
      if (ajustes.falloAlConectar) {
        this.state = 'disconnected';
        this.emitir('disconnected');
        throw ajustes.falloAlConectar;
      }
      this.state = 'connected';
      this.name = 'sala-abc123';
    });

    disconnect = vi.fn(async () => {
      if (this.state === 'disconnected') return;
      this.state = 'disconnected';
      this.emitir('disconnected');
    });

    registerTextStreamHandler = vi.fn();
    registerByteStreamHandler = vi.fn();
    unregisterTextStreamHandler = vi.fn();
    unregisterByteStreamHandler = vi.fn();

    startAudio = vi.fn(async () => {
      this.canPlaybackAudio = true;
    });

    llega(identidad: string, nombre = identidad): ParticipanteFalso {
      const p = new ParticipanteFalso(identidad);
      p.name = nombre;
      this.remoteParticipants.set(identidad, p);
      return p;
    }
  }

  return { ajustes, SalaFalsa };
});

// The group whose invitation is stored.
const grupo = vi.hoisted(() => ({ host: 'voz.ejemplo.org' }));
vi.mock('../preferencias/invitacion', () => ({
  invitacionGuardada: () => ({ host: grupo.host, pin: '', clave: '', codigo: '' }),
}));

vi.mock('livekit-client/core', async (original) => ({
  ...(await original<typeof import('livekit-client/core')>()),
  createRoom: (opciones: unknown) => new falsos.SalaFalsa(opciones),
}));

const {
  activarAudio,
  adjuntarPista,
  cambiarVolumen,
  conectar,
  estadoVacio,
  fijarSilencio,
  fijarSilencioParaMi,
  fijarSordera,
  instantanea,
  PANTALLA_PERDIDA,
  salaEnCurso,
  salir,
  suscribirEstado,
  usarMicrofono,
  volverAEntrar,
  volumenDe,
} = await import('./llamada');
const { PLAZO_DE_VUELTA_MS } = await import('./vuelta');
type EstadoDeLlamada = import('./llamada').EstadoDeLlamada;
type SalaFalsa = InstanceType<typeof falsos.SalaFalsa>;
type RemoteTrack = import('livekit-client/core').RemoteTrack;

const captura: RestriccionesDeCaptura = {
  deviceId: 'mic-1',
  echoCancellation: true,
  noiseSuppression: false,
  autoGainControl: false,
  voiceIsolation: false,
};
const peticion = {
  url: 'ws://127.0.0.1:7880',
  token: 'tok',
  captura,
  altavozId: 'out-2',
  voz: { ...vozPorDefecto(), supresion: 'ninguna' as Supresion },
};

function ultimaSala(): SalaFalsa {
  const sala = falsos.SalaFalsa.creadas.at(-1);
  if (!sala) throw new Error('no room was created');
  return sala;
}

async function unirse(): Promise<SalaFalsa> {
  await conectar(peticion);
  return ultimaSala();
}

function pista(kind: 'audio' | 'video') {
  const elementos: HTMLMediaElement[] = [];
  return {
    kind,
    attach: vi.fn((dado?: HTMLMediaElement) => {
      const elemento = dado ?? document.createElement(kind);
      elementos.push(elemento);
      return elemento;
    }),
    detach: vi.fn(() => elementos.splice(0)),
  };
}

// As the client ends a subscription: it detaches the track from its elements
// itself, and only then reports the end.
function desuscribir(sala: SalaFalsa, p: ReturnType<typeof pista>, participante: unknown): void {
  p.detach();
  sala.emitir(RoomEvent.TrackUnsubscribed, p, {}, participante);
}

// Records what a listener receives.
function oyente() {
  const recibidos: EstadoDeLlamada[] = [];
  const quitar = suscribirEstado((estado) => recibidos.push(estado));
  return { recibidos, quitar };
}

beforeEach(() => {
  falsos.SalaFalsa.creadas = [];
  falsos.ajustes.falloAlConectar = null;
  falsos.ajustes.falloDelMicrofono = null;
  falsos.ajustes.esperaAlConectar = null;
});

afterEach(async () => {
  await salir();
  vi.useRealTimers();
  document.body.replaceChildren();
  localStorage.clear();
});

describe('snapshots', () => {
  it('a new listener gets the current snapshot at once, and nothing after its remover ran', () => {
    const { recibidos, quitar } = oyente();
    expect(recibidos).toEqual([estadoVacio]);
    quitar();
    quitar();
    fijarSordera(true);
    expect(recibidos).toHaveLength(1);
  });

  it('the same function subscribed twice is two subscriptions', () => {
    const recibidos: EstadoDeLlamada[] = [];
    const guardar = (estado: EstadoDeLlamada) => recibidos.push(estado);
    const quitarUna = suscribirEstado(guardar);
    suscribirEstado(guardar)();
    quitarUna();
    expect(recibidos).toHaveLength(2);
  });

  it('lists the local participant first, then the others in the client order, read field by field', async () => {
    const sala = await unirse();
    sala.localParticipant.name = 'Ana';
    const sinNombre = sala.llega('p-7', '');
    Object.assign(sinNombre, { isSpeaking: true, audioLevel: 0.4, isMicrophoneEnabled: true });
    const compartiendo = sala.llega('p-2', 'Beto');
    compartiendo.isScreenShareEnabled = true;
    compartiendo.publicaciones.add(Track.Source.ScreenShareAudio);
    sala.canPlaybackAudio = false;

    const participante = { hablando: false, nivel: 0, compartePantalla: false, pantallaConAudio: false, silenciadoParaMi: false };
    expect(instantanea()).toEqual({
      conectada: true,
      reconectando: false,
      cortada: false,
      retirada: false,
      audioBloqueado: true,
      ensordecido: false,
      compuertaAbierta: true,
      avisoDeVoz: '',
      sinMicrofono: false,
      sala: 'sala-abc123',
      avisoDeVuelta: '',
      participantes: [
        { ...participante, identidad: 'yo', nombre: 'Ana', esLocal: true, microfonoActivo: true },
        { ...participante, identidad: 'p-7', nombre: 'p-7', esLocal: false, microfonoActivo: true, hablando: true, nivel: 0.4 },
        {
          ...participante,
          identidad: 'p-2',
          nombre: 'Beto',
          esLocal: false,
          microfonoActivo: false,
          compartePantalla: true,
          pantallaConAudio: true,
        },
      ],
    });
  });

  it.each([ConnectionState.Connecting, ConnectionState.Reconnecting, ConnectionState.SignalReconnecting])(
    'is not connected while the room is %s',
    async (estado) => {
      const sala = await unirse();
      sala.state = estado;
      expect(instantanea()).toMatchObject({ conectada: false, sala: 'sala-abc123' });
    },
  );

  it('a remote mute turns that person to muted in the next broadcast, and snapshots go out every 100 ms until leaving', async () => {
    vi.useFakeTimers();
    const sala = await unirse();
    const beto = sala.llega('p-beto', 'Beto');
    beto.isMicrophoneEnabled = true;
    sala.emitir(RoomEvent.ParticipantConnected, beto);
    const { recibidos } = oyente();
    const betoEn = (e: EstadoDeLlamada | undefined) => e?.participantes.find((p) => p.identidad === 'p-beto');
    expect(betoEn(recibidos.at(-1))?.microfonoActivo).toBe(true);

    beto.isMicrophoneEnabled = false;
    sala.emitir(RoomEvent.TrackMuted, {}, beto);
    expect(recibidos).toHaveLength(2);
    expect(betoEn(recibidos.at(-1))?.microfonoActivo).toBe(false);

    vi.advanceTimersByTime(1000);
    expect(recibidos).toHaveLength(2 + 10);
    await salir();
    expect(recibidos.at(-1)).toBe(estadoVacio);
    const alSalir = recibidos.length;
    vi.advanceTimersByTime(1000);
    expect(recibidos).toHaveLength(alSalir);
  });

  it.each([
    [RoomEvent.ParticipantConnected, 'someone arrives', (s: SalaFalsa) => s.llega('p-ida', 'Ida')],
    [RoomEvent.ParticipantDisconnected, 'someone leaves', (s: SalaFalsa) => s.remoteParticipants.delete('p-beto')],
  ])('%s: the row list follows when %s', async (evento, _caso, cambiar) => {
    const sala = await unirse();
    sala.llega('p-beto', 'Beto');
    const { recibidos } = oyente();
    cambiar(sala);
    sala.emitir(evento, {});
    expect(recibidos.at(-1)?.participantes.map((p) => p.identidad)).toEqual(['yo', ...sala.remoteParticipants.keys()]);
  });
});

describe('conectar', () => {
  it("joins with the request's url and token, captures with its constraints, plays on its output", async () => {
    const sala = await unirse();
    expect(sala.opciones).toMatchObject({ audioCaptureDefaults: captura, audioOutput: { deviceId: 'out-2' } });
    // With no STUN or TURN server of anybody's: the server's answer cannot add one.
    expect(sala.connect).toHaveBeenCalledWith('ws://127.0.0.1:7880', 'tok', { rtcConfig: { iceServers: [] } });
    expect(sala.localParticipant.setMicrophoneEnabled).toHaveBeenCalledWith(true);
  });

  it.each<[Supresion, boolean]>([
    ['fuerte', false],
    ['navegador', true],
    ['ninguna', false],
  ])("with the %s suppression the browser's is %s; echo cancellation stays", async (supresion, delNavegador) => {
    await conectar({ ...peticion, voz: { ...peticion.voz, supresion } });
    expect(ultimaSala().opciones).toMatchObject({
      audioCaptureDefaults: { ...captura, echoCancellation: true, noiseSuppression: delNavegador },
    });
  });

  it.each([
    { modo: 'siempre' as const, umbral: null, redundancia: true },
    { modo: 'siempre' as const, umbral: 0.4, redundancia: false },
    { modo: 'pulsar' as const, umbral: null, redundancia: false },
  ])(
    'in $modo mode with threshold $umbral, redundant audio is $redundancia; discontinuous transmission always',
    async ({ modo, umbral, redundancia }) => {
      await conectar({ ...peticion, voz: { ...peticion.voz, modo, umbral } });
      expect(ultimaSala().opciones).toMatchObject({ publishDefaults: { red: redundancia, dtx: true } });
    },
  );

  // The request's choices are the call's: the engine reads none from storage.
  it.each<[boolean, boolean]>([
    [true, true],
    [false, false],
  ])("with the stored browser suppression read for a capture switch of %s, the browser's is %s", async (conmutador, delNavegador) => {
    localStorage.setItem(CLAVE_VOZ, JSON.stringify({ supresion: 'ninguna' }));
    try {
      const conmutada = { ...captura, noiseSuppression: conmutador };
      const voz = vozParaLaCaptura({ ...vozPorDefecto(), supresion: 'navegador' }, conmutada);
      await conectar({ ...peticion, captura: conmutada, voz });
      expect(ultimaSala().opciones).toMatchObject({ audioCaptureDefaults: { noiseSuppression: delNavegador } });
    } finally {
      localStorage.removeItem(CLAVE_VOZ);
    }
  });

  it("leaving releases the microphone's path: its handler leaves the room, its clock stops", async () => {
    vi.useFakeTimers();
    const conClock = vi.spyOn(globalThis, 'clearInterval');
    await conectar({ ...peticion, voz: { ...peticion.voz, modo: 'pulsar', atajoHablar: 'Space' } });
    const sala = ultimaSala();
    const publicados = sala.cuantos(RoomEvent.LocalTrackPublished);
    await salir();
    expect(sala.cuantos(RoomEvent.LocalTrackPublished)).toBe(publicados - 1);
    // The snapshots' refresh and the gate's clock.
    expect(conClock).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);
    conClock.mockRestore();
  });

  it('leaves the earlier room first, forgetting its volumes and deafening', async () => {
    const primera = await unirse();
    cambiarVolumen('p-1', 0.3);
    fijarSordera(true);

    const segunda = await unirse();
    expect(primera.disconnect).toHaveBeenCalled();
    expect(volumenDe('p-1')).toBe(1);
    expect(instantanea()).toMatchObject({ ensordecido: false, conectada: true });
    expect(segunda).not.toBe(primera);
  });

  it('passes a connection failure on unchanged and keeps no room', async () => {
    vi.useFakeTimers();
    const fallo = new Error('could not establish pc connection');
    falsos.ajustes.falloAlConectar = fallo;
    const { recibidos } = oyente();

    await expect(conectar(peticion)).rejects.toBe(fallo);
    expect(instantanea()).toBe(estadoVacio);
    expect(ultimaSala().localParticipant.setMicrophoneEnabled).not.toHaveBeenCalled();
    const antes = recibidos.length;
    vi.advanceTimersByTime(500);
    expect(recibidos).toHaveLength(antes);
  });

  it.each([
    ['no microphone', 'NotFoundError'],
    ['refused', 'NotAllowedError'],
    ['busy', 'NotReadableError'],
  ])('with the microphone %s, joins to listen: muting does nothing until the microphone can be used', async (_caso, nombre) => {
    falsos.ajustes.falloDelMicrofono = new DOMException('no', nombre);
    await conectar(peticion);
    const sala = ultimaSala();
    expect(sala.disconnect).not.toHaveBeenCalled();
    expect(instantanea()).toMatchObject({ conectada: true, sinMicrofono: true });
    expect(instantanea().participantes[0]).toMatchObject({ esLocal: true, microfonoActivo: false });

    await fijarSilencio(false);
    expect(sala.localParticipant.setMicrophoneEnabled).toHaveBeenCalledTimes(1);

    // Still refused: the platform's error reaches the caller, and nothing changes.
    await expect(usarMicrofono()).rejects.toMatchObject({ name: nombre });
    expect(instantanea()).toMatchObject({ sinMicrofono: true });

    falsos.ajustes.falloDelMicrofono = null;
    await usarMicrofono();
    expect(instantanea()).toMatchObject({ sinMicrofono: false });
    expect(instantanea().participantes[0]).toMatchObject({ microfonoActivo: true });
    await fijarSilencio(true);
    expect(sala.localParticipant.setMicrophoneEnabled).toHaveBeenLastCalledWith(false);
  });

  it('leaves the room when publishing the microphone fails otherwise, then passes the failure on', async () => {
    vi.useFakeTimers();
    const fallo = new Error('publication timed out');
    falsos.ajustes.falloDelMicrofono = fallo;
    const { recibidos } = oyente();

    await expect(conectar(peticion)).rejects.toBe(fallo);
    expect(ultimaSala().disconnect).toHaveBeenCalled();
    expect(instantanea()).toBe(estadoVacio);
    expect(recibidos.at(-1)).toBe(estadoVacio);
    const antes = recibidos.length;
    vi.advanceTimersByTime(500);
    expect(recibidos).toHaveLength(antes);
  });

  it('a call left while it joins stays released: its late connection opens nothing, nothing of it runs', async () => {
    vi.useFakeTimers();
    let seguir = () => {};
    falsos.ajustes.esperaAlConectar = new Promise((listo) => (seguir = listo));
    const union = conectar(peticion);
    await vi.advanceTimersByTimeAsync(0);
    const sala = ultimaSala();
    await salir();
    const { recibidos } = oyente();
    seguir();
    await union;

    expect(sala.localParticipant.setMicrophoneEnabled).not.toHaveBeenCalled();
    expect(instantanea()).toBe(estadoVacio);
    expect(vi.getTimerCount()).toBe(0);
    sala.emitir(RoomEvent.ParticipantConnected);
    sala.emitir(RoomEvent.TrackSubscribed, pista('audio'), {}, sala.llega('p-beto'));
    sala.emitir(RoomEvent.Disconnected);
    vi.advanceTimersByTime(500);
    expect(recibidos).toEqual([estadoVacio]);
    expect(document.body.querySelectorAll('audio')).toHaveLength(0);
    expect(salaEnCurso()).toBeNull();
  });

  it('a room that disconnects after being replaced leaves the new one alone', async () => {
    const vieja = await unirse();
    const nueva = await unirse();
    vieja.emitir(RoomEvent.Disconnected);
    expect(instantanea()).toMatchObject({ conectada: true });
    expect(nueva.state).toBe('connected');
  });

  it('once the client gives up, the call is cut: no room, no more refreshing, until leaving or a new call', async () => {
    vi.useFakeTimers();
    const sala = await unirse();
    const { recibidos } = oyente();
    sala.state = 'disconnected';
    sala.emitir(RoomEvent.Disconnected);
    vi.advanceTimersByTime(300);

    const cortada = { ...estadoVacio, cortada: true };
    expect(recibidos.slice(1)).toEqual([cortada]);
    expect(instantanea()).toEqual(cortada);
    await salir();
    expect(instantanea()).toBe(estadoVacio);
    expect(sala.disconnect).not.toHaveBeenCalled();

    const otra = await unirse();
    otra.emitir(RoomEvent.Disconnected);
    await unirse();
    expect(instantanea()).toMatchObject({ conectada: true, cortada: false });
  });

  it('a cut because the server put the person out says so; any other reason does not', async () => {
    for (const [motivo, retirada] of [
      [DisconnectReason.PARTICIPANT_REMOVED, true],
      [DisconnectReason.SERVER_SHUTDOWN, false],
      [undefined, false],
    ] as const) {
      const sala = await unirse();
      sala.state = 'disconnected';
      sala.emitir(RoomEvent.Disconnected, motivo);
      expect(instantanea()).toMatchObject({ cortada: true, retirada });
      await salir();
    }
  });
});

describe('coming back after the server went away', () => {
  // A call that joins again through `renovar`, whose answers the test gives one by one.
  function conRenovar() {
    const respuestas: (() => Promise<{ url: string; token: string } | { rechazo: string }>)[] = [];
    const renovar = vi.fn((_identidad: string) => (respuestas.shift() ?? (() => Promise.reject(new Error('sin servidor'))))());
    return { renovar, respuestas, peticion: { ...peticion, renovar } };
  }
  const renovada = (n: number) => () => Promise.resolve({ url: `ws://127.0.0.1:7880/${n}`, token: `tok-${n}` });
  const perder = (sala: SalaFalsa, motivo?: DisconnectReason) => {
    sala.state = 'disconnected';
    sala.emitir(RoomEvent.Disconnected, motivo);
  };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance', 'Date'] });
  });

  it('joins the same channel again as the same person, with a fresh token, keeping mute, deafening and volumes', async () => {
    const { renovar, respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    const vieja = ultimaSala();
    const beto = vieja.llega('p-2', 'Beto');
    Object.assign(beto, { isSpeaking: true, audioLevel: 0.6, isMicrophoneEnabled: true });
    cambiarVolumen('p-2', 0.3);
    fijarSordera(true);
    await fijarSilencio(true);
    await vi.advanceTimersByTimeAsync(100);

    respuestas.push(renovada(1));
    perder(vieja);
    // Meanwhile: the last rows, nobody speaking, the own microphone muted as it was.
    expect(instantanea()).toMatchObject({ conectada: false, reconectando: true, cortada: false, ensordecido: true, sala: 'sala-abc123' });
    expect(instantanea().participantes.map((p) => [p.nombre, p.hablando, p.nivel, p.microfonoActivo])).toEqual([
      ['yo', false, 0, false],
      ['Beto', false, 0, true],
    ]);
    await vi.advanceTimersByTimeAsync(0);

    expect(renovar).toHaveBeenCalledWith('yo');
    const nueva = ultimaSala();
    expect(nueva).not.toBe(vieja);
    expect(nueva.connect).toHaveBeenCalledWith('ws://127.0.0.1:7880/1', 'tok-1', { rtcConfig: { iceServers: [] } });
    // Muted, the microphone is not published until it is opened again.
    expect(nueva.localParticipant.setMicrophoneEnabled).not.toHaveBeenCalled();
    expect(salaEnCurso()).toBe(nueva);
    expect(nueva.registerTextStreamHandler).toHaveBeenCalled();
    expect(vieja.unregisterTextStreamHandler).toHaveBeenCalled();
    expect(instantanea()).toMatchObject({ conectada: true, reconectando: false, ensordecido: true, avisoDeVuelta: '' });

    const otraVez = nueva.llega('p-2', 'Beto');
    nueva.emitir(RoomEvent.TrackSubscribed, pista('audio'), {}, otraVez);
    expect(otraVez.setVolume).toHaveBeenLastCalledWith(0);
    fijarSordera(false);
    expect(otraVez.setVolume).toHaveBeenLastCalledWith(0.3);
    await fijarSilencio(false);
    expect(nueva.localParticipant.setMicrophoneEnabled).toHaveBeenLastCalledWith(true);
  });

  it('tries again with growing waits until a join holds, and a muting meanwhile holds for the new room', async () => {
    const { renovar, respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    const vieja = ultimaSala();
    respuestas.push(
      () => Promise.reject(new Error('502')),
      () => Promise.reject(new Error('502')),
      renovada(3),
    );
    perder(vieja);
    await vi.advanceTimersByTimeAsync(0);
    expect(renovar).toHaveBeenCalledTimes(1);
    await fijarSilencio(true);
    // Half a second, then one, each within 30 %.
    await vi.advanceTimersByTimeAsync(340);
    expect(renovar).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(320);
    expect(renovar).toHaveBeenCalledTimes(2);
    expect(instantanea()).toMatchObject({ reconectando: true });
    await vi.advanceTimersByTimeAsync(1300);
    expect(renovar).toHaveBeenCalledTimes(3);
    expect(instantanea()).toMatchObject({ conectada: true, reconectando: false });
    expect(ultimaSala().localParticipant.setMicrophoneEnabled).not.toHaveBeenCalled();
    expect(falsos.SalaFalsa.creadas).toHaveLength(2);
  });

  it('a join whose room fails is dropped and tried again; a call left meanwhile tries nothing more', async () => {
    const { renovar, respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    respuestas.push(renovada(1));
    falsos.ajustes.falloAlConectar = new Error('could not establish signal connection');
    perder(ultimaSala());
    await vi.advanceTimersByTimeAsync(0);
    expect(falsos.SalaFalsa.creadas).toHaveLength(2);
    expect(salaEnCurso()).toBeNull();
    expect(instantanea()).toMatchObject({ reconectando: true, cortada: false });
    await salir();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(renovar).toHaveBeenCalledTimes(1);
    expect(falsos.SalaFalsa.creadas).toHaveLength(2);
  });

  it('reads as cut once the server stayed away for minutes; "Volver a entrar" starts again', async () => {
    const { renovar, respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    perder(ultimaSala());
    await vi.advanceTimersByTimeAsync(PLAZO_DE_VUELTA_MS - 5000);
    expect(instantanea()).toMatchObject({ reconectando: true, cortada: false });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(instantanea()).toEqual({ ...estadoVacio, cortada: true });
    const intentos = renovar.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(renovar).toHaveBeenCalledTimes(intentos);

    respuestas.push(renovada(9));
    volverAEntrar();
    await vi.advanceTimersByTimeAsync(0);
    expect(instantanea()).toMatchObject({ conectada: true, cortada: false });
  });

  it('a refused invitation, or a server that ended the call, brings no new join', async () => {
    const { renovar, respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    respuestas.push(() => Promise.resolve({ rechazo: 'La invitación ya no vale: pide una nueva al grupo.' }));
    perder(ultimaSala());
    await vi.advanceTimersByTimeAsync(0);
    expect(instantanea()).toMatchObject({ cortada: true, retirada: true, reconectando: false });
    expect(falsos.SalaFalsa.creadas).toHaveLength(1);
    for (const motivo of [DisconnectReason.PARTICIPANT_REMOVED, DisconnectReason.ROOM_DELETED, DisconnectReason.DUPLICATE_IDENTITY]) {
      await conectar(conVuelta);
      renovar.mockClear();
      perder(ultimaSala(), motivo);
      await vi.advanceTimersByTimeAsync(5000);
      expect(renovar).not.toHaveBeenCalled();
      expect(instantanea()).toMatchObject({ cortada: true, retirada: motivo === DisconnectReason.PARTICIPANT_REMOVED });
    }
  });

  it('a screen shared before the new join is not shared after it, and the call says so until a new share', async () => {
    const { respuestas, peticion: conVuelta } = conRenovar();
    await conectar(conVuelta);
    ultimaSala().localParticipant.isScreenShareEnabled = true;
    await vi.advanceTimersByTimeAsync(100);
    perder(ultimaSala());
    // The share went with the room.
    expect(instantanea().participantes[0]).toMatchObject({ esLocal: true, compartePantalla: false });
    respuestas.push(renovada(1));
    await vi.advanceTimersByTimeAsync(700);
    expect(instantanea()).toMatchObject({ conectada: true, avisoDeVuelta: PANTALLA_PERDIDA });
    ultimaSala().emitir(RoomEvent.LocalTrackPublished, { source: Track.Source.ScreenShare });
    expect(instantanea().avisoDeVuelta).toBe('');
  });
});

describe('volumes and deafening', () => {
  it('applies a stored volume to present people, keeps it for absent ones, 1 by default', async () => {
    const sala = await unirse();
    const beto = sala.llega('p-beto');
    cambiarVolumen('p-beto', 0.3);
    cambiarVolumen('p-ida', 0.6);

    expect(beto.setVolume).toHaveBeenLastCalledWith(0.3);
    expect([volumenDe('p-beto'), volumenDe('p-ida'), volumenDe('p-nadie')]).toEqual([0.3, 0.6, 1]);
  });

  it("remembers a volume by the person's name for the group's later calls, not for another group", async () => {
    const primera = await unirse();
    primera.llega('p-1', 'Beto');
    cambiarVolumen('p-1', 0.3);
    await salir();

    const segunda = await unirse();
    const beto = segunda.llega('p-9', 'Beto');
    const ida = segunda.llega('p-2', 'Ida');
    expect([volumenDe('p-9'), volumenDe('p-2')]).toEqual([0.3, 1]);
    segunda.emitir(RoomEvent.TrackSubscribed, { kind: Track.Kind.Audio, attach: () => document.createElement('audio') }, {}, beto);
    expect(beto.setVolume).toHaveBeenLastCalledWith(0.3);
    expect(ida.setVolume).not.toHaveBeenCalled();
    await salir();

    grupo.host = 'otro.ejemplo.org';
    try {
      const otra = await unirse();
      otra.llega('p-5', 'Beto');
      expect(volumenDe('p-5')).toBe(1);
    } finally {
      grupo.host = 'voz.ejemplo.org';
    }
  });

  it('mutes a person for oneself without touching their volume, through their coming back, until undone or leaving', async () => {
    const sala = await unirse();
    const beto = sala.llega('p-1', 'Beto');
    const ida = sala.llega('p-2', 'Ida');
    cambiarVolumen('p-1', 0.3);
    const { recibidos } = oyente();
    fijarSilencioParaMi('p-1', true);
    expect(beto.setVolume).toHaveBeenLastCalledWith(0);
    expect(volumenDe('p-1')).toBe(0.3);
    const silenciados = () =>
      instantanea()
        .participantes.filter((p) => p.silenciadoParaMi)
        .map((p) => p.nombre);
    expect(silenciados()).toEqual(['Beto']);
    expect(recibidos.at(-1)?.participantes.find((p) => p.nombre === 'Beto')?.silenciadoParaMi).toBe(true);

    // Beto drops out and comes back under a new identity: still muted, for this call.
    sala.remoteParticipants.delete('p-1');
    const otraVez = sala.llega('p-3', 'Beto');
    sala.emitir(RoomEvent.TrackSubscribed, { kind: Track.Kind.Audio, attach: () => document.createElement('audio') }, {}, otraVez);
    expect(otraVez.setVolume).toHaveBeenLastCalledWith(0);

    fijarSordera(true);
    fijarSordera(false);
    expect(otraVez.setVolume).toHaveBeenLastCalledWith(0);
    expect(ida.setVolume).toHaveBeenLastCalledWith(1);

    fijarSilencioParaMi('p-3', false);
    expect(otraVez.setVolume).toHaveBeenLastCalledWith(0.3);
    fijarSilencioParaMi('p-3', true);
    await salir();
    const nueva = await unirse();
    nueva.llega('p-4', 'Beto');
    expect(silenciados()).toEqual([]);
  });

  it('deafening silences everyone and keeps the stored volumes; undeafening restores them', async () => {
    const sala = await unirse();
    const beto = sala.llega('p-beto');
    const carla = sala.llega('p-carla');
    cambiarVolumen('p-beto', 0.3);

    fijarSordera(true);
    expect([beto.setVolume.mock.lastCall, carla.setVolume.mock.lastCall]).toEqual([[0], [0]]);
    cambiarVolumen('p-carla', 0.5);
    expect(carla.setVolume).toHaveBeenLastCalledWith(0);
    expect(instantanea().ensordecido).toBe(true);

    fijarSordera(false);
    expect([beto.setVolume.mock.lastCall, carla.setVolume.mock.lastCall]).toEqual([[0.3], [0.5]]);
  });

  it.each([
    ['a stored volume', false, 0.3],
    ['silence while deafened', true, 0],
  ])('someone whose voice arrives later gets %s', async (_caso, sordo, esperado) => {
    const sala = await unirse();
    cambiarVolumen('p-beto', 0.3);
    fijarSordera(sordo);
    const beto = sala.llega('p-beto');
    sala.emitir(RoomEvent.TrackSubscribed, pista('audio'), {}, beto);
    expect(beto.setVolume).toHaveBeenLastCalledWith(esperado);
  });

  it('leaving forgets volumes and deafening', async () => {
    await unirse();
    cambiarVolumen('p-beto', 0.3);
    fijarSordera(true);
    await salir();
    expect(volumenDe('p-beto')).toBe(1);
    expect(instantanea().ensordecido).toBe(false);
  });
});

describe('remote tracks', () => {
  it('plays each voice through its own element at the end of the body and removes it on unsubscription', async () => {
    const sala = await unirse();
    const beto = sala.llega('p-beto');
    document.body.append(document.createElement('div'));
    const voz = pista('audio');
    const pantalla = pista('video');

    sala.emitir(RoomEvent.TrackSubscribed, voz, {}, beto);
    sala.emitir(RoomEvent.TrackSubscribed, pantalla, {}, beto);
    expect(pantalla.attach).not.toHaveBeenCalled();
    expect(document.body.lastElementChild?.tagName).toBe('AUDIO');

    desuscribir(sala, voz, beto);
    expect(document.body.querySelectorAll('audio')).toHaveLength(0);
  });

  it("removes a shown screen share's video element when the share ends", async () => {
    const sala = await unirse();
    const pantalla = pista('video');
    const video = document.body.appendChild(document.createElement('video'));
    adjuntarPista(pantalla as unknown as RemoteTrack, video);
    desuscribir(sala, pantalla, sala.llega('p-beto'));
    expect(video.isConnected).toBe(false);
  });
});

describe('operations with and without a room', () => {
  it('fijarSilencio turns the microphone off (true) and on (false), then broadcasts', async () => {
    const sala = await unirse();
    const { recibidos } = oyente();
    await fijarSilencio(true);
    await fijarSilencio(false);
    expect(sala.localParticipant.setMicrophoneEnabled.mock.calls.slice(1)).toEqual([[false], [true]]);
    expect(recibidos.map((e) => e.participantes[0]?.microfonoActivo)).toEqual([true, false, true]);
  });

  it('activarAudio starts playback and broadcasts; its failure reaches the caller', async () => {
    const sala = await unirse();
    sala.canPlaybackAudio = false;
    const { recibidos } = oyente();
    await activarAudio();
    expect(recibidos.at(-1)?.audioBloqueado).toBe(false);

    const fallo = new DOMException('play() failed', 'NotAllowedError');
    sala.canPlaybackAudio = false;
    sala.startAudio.mockRejectedValueOnce(fallo);
    await expect(activarAudio()).rejects.toBe(fallo);
    expect(instantanea().audioBloqueado).toBe(true);
  });

  it('without a room, all but cambiarVolumen broadcast the empty snapshot; nothing fails', async () => {
    const { recibidos } = oyente();
    await fijarSilencio(true);
    fijarSordera(true);
    cambiarVolumen('p-beto', 0.2);
    await activarAudio();
    expect(recibidos).toEqual([estadoVacio, estadoVacio, estadoVacio, estadoVacio]);
    expect(volumenDe('p-beto')).toBe(0.2);
  });
});
