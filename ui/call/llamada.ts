// A call: one object per call (Llamada), made by `conectar` and released once by leaving, the
// one owner of its connection to a LiveKit room. It joins with a token reply, the microphone
// constraints of the settings and the voice choices, publishes the microphone, plays every
// remote voice on the chosen output through its own audio element, applies per-person volumes
// and deafening (mezcla.ts), registers the chat's handlers on its room (chat.ts), and hands a
// snapshot of the room to its listeners on every room event that matters and every 100 ms.
// Once released nothing of it runs any more, and a late result of it is dropped.
//
// The microphone goes out through the call's own path (caminoDeVoz.ts), made when the call has
// joined and released when it ends.
//
// The functions of this module that name no call work on the call in progress (enCurso.ts): at
// most one call is in progress, since `conectar` leaves the earlier one first. They are the
// module API that the views' holders and the test page's handle drive.
//
// A call that loses its server comes back by itself (vuelta.ts): the client first resumes its
// session; when it cannot (a restarted server has forgotten it), the call joins the same channel
// again under the same identity with a fresh token (`renovar`), keeping its mute, deafening,
// push-to-talk and volumes, until the server has stayed away for minutes; only then it reads as
// cut, and `volverAEntrar` tries again. A screen shared before such a new join is not shared
// after it, and the snapshot says so.
import {
  AudioPresets,
  ConnectionState,
  DisconnectReason,
  RoomEvent,
  ScreenSharePresets,
  Track,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type CoreRoomOptions,
} from 'livekit-client/core';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import { supresionDelNavegador, type PreferenciasDeVoz } from '../preferencias/voz';
import { crearCaminoDeVoz, type CaminoDeVoz } from './caminoDeVoz';
import { cierraLaVoz } from './compuerta';
import { crearMezcla, nombreDe, type Mezcla } from './mezcla';
import { esFalloDeDispositivo } from '../fallos/textoDeFallo';
import { invitacionGuardada } from '../preferencias/invitacion';
import { registrarManejadoresDeChat } from './chat';
import { fijarLlamadaEnCurso, llamadaEnCurso } from './enCurso';
import { suscribir } from './oyentes';
import { crearSala, type Sala } from './salaEnCurso';
import { esperaDeVuelta, PLAZO_DE_VUELTA_MS, politicaDelCliente } from './vuelta';

export interface PeticionDeConexion {
  // LiveKit address and access token, as the token service gave them.
  url: string;
  token: string;
  // Microphone constraints of the current settings record.
  captura: RestriccionesDeCaptura;
  // Output device for every remote voice; "default" is the system's default.
  altavozId: string;
  // The voice choices, as the join read them (preferencias/voz.ts, vozParaLaCaptura).
  voz: PreferenciasDeVoz;
  // A fresh address and token for the same channel, for the participant `identidad` that this
  // call was (the token service reopens a channel that its server forgot). Without it a call
  // whose session the client could not resume is cut at once.
  renovar?: (identidad: string) => Promise<Renovacion>;
}

// What a new join's answer is: a fresh address and token, or why the server will not have this
// person back (their invitation no longer counts), in Spanish.
export type Renovacion = { url: string; token: string } | { rechazo: string };

export { SUPRESION_FUERTE_NO_DISPONIBLE } from './caminoDeVoz';

export interface ParticipanteDeLlamada {
  identidad: string;
  // The LiveKit name (from the token), or the identity when that is empty.
  nombre: string;
  esLocal: boolean;
  hablando: boolean;
  // 0 to 1; 0 when not among the active speakers.
  nivel: number;
  // A microphone publication that is not muted.
  microfonoActivo: boolean;
  // A screen-share (video) publication, muted or not.
  compartePantalla: boolean;
  pantallaConAudio: boolean;
  // Muted for the local user only (fijarSilencioParaMi); never the local participant.
  silenciadoParaMi: boolean;
}

export interface EstadoDeLlamada {
  // The room's connection state is "connected" right now.
  conectada: boolean;
  // Not connected, and coming back by itself: the client resumes its session or the call joins
  // its channel again. The rows are the last ones seen while connected.
  reconectando: boolean;
  // The call was under way and has ended without `salir`: the server stayed away for minutes,
  // closed the call or refused to let it back. Nothing retries any more (see volverAEntrar).
  cortada: boolean;
  // The server put this person out of the call: the key they joined with was revoked.
  retirada: boolean;
  // The platform refused playback without a user gesture (see activarAudio).
  audioBloqueado: boolean;
  ensordecido: boolean;
  // The gate of the own microphone's path lets its sound out (mute aside).
  compuertaAbierta: boolean;
  // A Spanish line about the microphone's path (a suppression that could not be used), or empty.
  avisoDeVoz: string;
  // Joined to listen: the microphone could not be opened (none, refused or busy), so nothing is
  // sent and muting means nothing until `usarMicrofono` succeeds.
  sinMicrofono: boolean;
  // The room's name as the client reports it; empty until the server told it.
  sala: string;
  // A Spanish line about what a new join of the call left behind (the screen it shared), or empty.
  avisoDeVuelta: string;
  // The local participant first, then the others in the order they became known.
  participantes: readonly ParticipanteDeLlamada[];
}

export type OyenteDeEstado = (estado: EstadoDeLlamada) => void;

// The snapshot whenever there is no call in progress.
export const estadoVacio: EstadoDeLlamada = Object.freeze({
  conectada: false,
  reconectando: false,
  cortada: false,
  retirada: false,
  audioBloqueado: false,
  ensordecido: false,
  compuertaAbierta: false,
  avisoDeVoz: '',
  sinMicrofono: false,
  sala: '',
  avisoDeVuelta: '',
  participantes: Object.freeze([]),
});

export const PANTALLA_PERDIDA = 'La llamada volvió tras un corte y tu pantalla dejó de compartirse: compártela de nuevo si quieres.';

// Room events after which listeners get a fresh snapshot, in the order they are registered.
const EVENTOS_QUE_DIFUNDEN = [
  RoomEvent.ActiveSpeakersChanged,
  RoomEvent.AudioPlaybackStatusChanged,
  RoomEvent.ConnectionStateChanged,
  RoomEvent.LocalTrackPublished,
  RoomEvent.LocalTrackUnpublished,
  RoomEvent.ParticipantConnected,
  RoomEvent.ParticipantDisconnected,
  RoomEvent.TrackMuted,
  RoomEvent.TrackPublished,
  RoomEvent.TrackSubscribed,
  RoomEvent.TrackUnmuted,
  RoomEvent.TrackUnpublished,
  RoomEvent.TrackUnsubscribed,
] as const;

const PERIODO_DE_REFRESCO_MS = 100;

// The media go to the group's server and nowhere else: no STUN or TURN server, whatever the
// server's join answer lists (LiveKit's own default is a list of public ones). A member behind a
// NAT needs none: the server learns the member's address from the member's own checks.
const SOLO_EL_SERVIDOR = { rtcConfig: { iceServers: [] } };

// What the microphone captures with: the browser's suppression as the voice choices say.
function capturaDe(peticion: PeticionDeConexion): RestriccionesDeCaptura {
  return { ...peticion.captura, noiseSuppression: supresionDelNavegador(peticion.voz.supresion) };
}

// Every option not named here keeps the client's default.
function opcionesDeSala(peticion: PeticionDeConexion): CoreRoomOptions {
  return {
    // Received video follows the size and visibility of the element showing it.
    adaptiveStream: true,
    // A publisher stops sending video layers nobody receives.
    dynacast: true,
    audioCaptureDefaults: capturaDe(peticion),
    audioOutput: { deviceId: peticion.altavozId },
    reconnectPolicy: politicaDelCliente(),
    // Each remote voice plays through its own element, with that element's volume.
    webAudioMix: false,
    publishDefaults: {
      audioPreset: AudioPresets.music,
      dtx: true,
      // Redundant audio against packet loss, except where the gate closes the voice: every
      // opening then follows a pause of the encoder's discontinuous transmission, and with the
      // desktop host's engines sending, redundancy after such a pause held the listener's
      // playout back 40-60 ms (measured: a press heard after 65-80 ms without it, 110-150 ms in
      // up to half the presses with it).
      red: !cierraLaVoz(peticion.voz),
      screenShareEncoding: ScreenSharePresets.h720fps30.encoding,
    },
  };
}

// Reasons for which the server will not have the call back: nobody tries again.
const SIN_VUELTA = new Set<DisconnectReason>([
  DisconnectReason.PARTICIPANT_REMOVED,
  DisconnectReason.ROOM_DELETED,
  DisconnectReason.ROOM_CLOSED,
  DisconnectReason.DUPLICATE_IDENTITY,
]);

const dormir = (ms: number): Promise<void> => new Promise((listo) => setTimeout(listo, ms));

export class Llamada {
  // Volumes, per-person mute and deafening of this call, from the group's remembered volumes.
  readonly mezcla: Mezcla = crearMezcla(invitacionGuardada()?.host ?? '');
  private salaPropia: Sala | null;
  // The microphone's path, once joined.
  private voz: CaminoDeVoz | null = null;
  private refresco: ReturnType<typeof setInterval> | null = null;
  private sinMicrofono = false;
  // The user's own mute and the push-to-talk key, kept for every room the call joins.
  private silenciado = false;
  private teclaAbajo = false;
  private unida = false;
  private cortada = false;
  private retirada = false;
  private suelta = false;
  // The call is joining its channel again by itself (see volver).
  private volviendo = false;
  // A room of a new join is connecting: its failure is the loop's to handle.
  private probando: Sala | null = null;
  // The participant this call is in its channel, once joined: a new join comes back as the same.
  private identidad = '';
  private avisoDeVuelta = '';
  // The last snapshot taken while connected: the rows a call coming back shows.
  private ultimo: EstadoDeLlamada = estadoVacio;
  private quitarChat: () => void = () => {};
  // The elements this call attached each remote track to. The client detaches a track from its
  // elements itself before it reports the end of the subscription, so by then the track no
  // longer knows them.
  private readonly elementosDePista = new WeakMap<Track, Set<HTMLMediaElement>>();
  private readonly oyentes = new Set<{ oyente: OyenteDeEstado }>();

  // `alDifundir` also gets every snapshot this call broadcasts, until it is released.
  constructor(
    private readonly peticion: PeticionDeConexion,
    private readonly alDifundir: OyenteDeEstado = () => {},
  ) {
    this.salaPropia = this.prepararSala();
  }

  // A room of this call, with its handlers; the chat's handlers are on it until it is left.
  private prepararSala(): Sala {
    const sala = crearSala(opcionesDeSala(this.peticion));
    for (const evento of EVENTOS_QUE_DIFUNDEN) sala.on(evento, () => this.difundirEstado());
    sala.on(RoomEvent.TrackSubscribed, (pista: RemoteTrack, _publicacion: unknown, participante: RemoteParticipant) => {
      if (this.salaPropia === sala) this.alSuscribirPista(pista, participante);
    });
    // Also once released: the room, closing, ends its subscriptions, and their elements go.
    sala.on(RoomEvent.TrackUnsubscribed, (pista: RemoteTrack) => this.alDesuscribirPista(pista));
    sala.on(RoomEvent.LocalTrackPublished, (publicacion: { source: Track.Source }) => {
      if (publicacion.source === Track.Source.ScreenShare) this.avisoDeVuelta = '';
    });
    // The client could not resume the session, the server ended it, or the first connection
    // failed (which `conectar` reports itself, so it is no cut call).
    sala.on(RoomEvent.Disconnected, (motivo?: DisconnectReason) => {
      if (this.suelta || this.salaPropia !== sala || this.probando === sala) return;
      this.salaPropia = null;
      this.dejarLoDeLaSala();
      if (!this.unida) return this.difundirEstado();
      if (this.peticion.renovar === undefined || (motivo !== undefined && SIN_VUELTA.has(motivo))) {
        this.cortada = true;
        this.retirada = motivo === DisconnectReason.PARTICIPANT_REMOVED;
        return this.difundirEstado();
      }
      void this.volver();
    });
    this.quitarChat = registrarManejadoresDeChat(sala);
    return sala;
  }

  // None before it was made, while it joins again, once the call was cut, and once released.
  get sala(): Sala | null {
    return this.salaPropia;
  }

  // Fails with the step's own error when the connection or the microphone's publication fails
  // (`conectar` then releases the call). A microphone the platform will not open (none, refused, busy) is
  // no failure: the call is joined to listen (`sinMicrofono`). Released meanwhile, it stops.
  async unirse(): Promise<void> {
    const sala = this.salaPropia;
    if (sala !== null) await this.entrar(sala, this.peticion.url, this.peticion.token);
  }

  // Joins `sala`, publishes the microphone unless the call is muted or listens only (unmuting
  // publishes it), and sets the microphone's path, with the mute and the key as they are.
  private async entrar(sala: Sala, url: string, token: string): Promise<void> {
    await sala.connect(url, token, SOLO_EL_SERVIDOR);
    if (this.suelta || this.salaPropia !== sala) return;
    this.unida = true;
    this.identidad = sala.localParticipant.identity;
    if (!this.sinMicrofono && !this.silenciado) {
      try {
        await sala.localParticipant.setMicrophoneEnabled(true);
      } catch (error) {
        // Listening needs no microphone.
        if (!esFalloDeDispositivo(error)) throw error;
        if (this.suelta) return;
        this.sinMicrofono = true;
      }
    }
    if (this.suelta || this.salaPropia !== sala) return;

    const propia = crearCaminoDeVoz(sala, this.peticion.voz, capturaDe(this.peticion));
    this.voz = propia;
    if (this.silenciado) propia.silencio(true);
    if (this.teclaAbajo) propia.tecla(true);
    await propia.listo;
    if (this.suelta || this.salaPropia !== sala) return;
    // Muted or unmuted while the room was joining.
    if (!this.sinMicrofono && sala.localParticipant.isMicrophoneEnabled === this.silenciado) {
      await sala.localParticipant.setMicrophoneEnabled(!this.silenciado);
      if (this.suelta || this.salaPropia !== sala) return;
    }

    this.refresco = setInterval(() => this.difundirEstado(), PERIODO_DE_REFRESCO_MS);
    this.difundirEstado();
  }

  // Joins the channel again, under the same identity, with a fresh token each time, until a
  // join holds, the server refuses the person, the server has stayed away for
  // PLAZO_DE_VUELTA_MS (the call is cut), or the call is released.
  private async volver(): Promise<void> {
    const renovar = this.peticion.renovar;
    if (renovar === undefined || this.volviendo) return;
    const compartia = this.ultimo.participantes.some((p) => p.esLocal && p.compartePantalla);
    this.volviendo = true;
    this.cortada = false;
    this.retirada = false;
    this.difundirEstado();
    const desde = performance.now();
    for (let intento = 0; performance.now() - desde < PLAZO_DE_VUELTA_MS; intento++) {
      if (intento > 0) await dormir(esperaDeVuelta(intento - 1));
      if (this.suelta) return;
      let sala: Sala | null = null;
      try {
        const renovacion = await renovar(this.identidad);
        if (this.suelta) return;
        if ('rechazo' in renovacion) {
          this.volviendo = false;
          this.cortada = true;
          this.retirada = true;
          return this.difundirEstado();
        }
        sala = this.prepararSala();
        this.salaPropia = sala;
        this.probando = sala;
        await this.entrar(sala, renovacion.url, renovacion.token);
        if (this.suelta) return;
        if (this.salaPropia === sala && sala.state === ConnectionState.Connected) {
          this.probando = null;
          this.volviendo = false;
          if (compartia) this.avisoDeVuelta = PANTALLA_PERDIDA;
          return this.difundirEstado();
        }
      } catch {
        // Tried again after the wait.
      }
      if (this.suelta) return;
      this.probando = null;
      if (sala !== null && this.salaPropia === sala) {
        this.salaPropia = null;
        this.dejarLoDeLaSala();
        void sala.disconnect();
      }
    }
    this.volviendo = false;
    this.cortada = true;
    this.difundirEstado();
  }

  // A call that was cut while its server stayed away joins its channel again (see volver); any
  // other call is left as it is.
  volverAEntrar(): void {
    if (this.cortada && !this.retirada && !this.suelta) void this.volver();
  }

  // The refresh, the microphone's path and the chat's handlers of the room just left.
  private dejarLoDeLaSala(): void {
    this.pararRefresco();
    this.voz?.soltar();
    this.voz = null;
    this.quitarChat();
    this.quitarChat = () => {};
  }

  private participanteDe(p: Participant, esLocal: boolean): ParticipanteDeLlamada {
    // The own row's meter shows what leaves the path.
    const nivel = (esLocal ? this.voz?.nivelEnviado() : null) ?? p.audioLevel;
    return {
      identidad: p.identity,
      nombre: nombreDe(p),
      esLocal,
      hablando: p.isSpeaking,
      nivel,
      microfonoActivo: p.isMicrophoneEnabled,
      compartePantalla: p.isScreenShareEnabled,
      pantallaConAudio: p.getTrackPublication(Track.Source.ScreenShareAudio) !== undefined,
      silenciadoParaMi: !esLocal && this.mezcla.silenciadoParaMi(p),
    };
  }

  instantanea(): EstadoDeLlamada {
    const sala = this.salaPropia;
    if (this.volviendo && sala?.state !== ConnectionState.Connected) return this.enVuelta();
    if (sala === null) {
      return this.cortada && !this.suelta ? { ...estadoVacio, cortada: true, retirada: this.retirada } : estadoVacio;
    }
    const participantes = [this.participanteDe(sala.localParticipant, true)];
    for (const remoto of sala.remoteParticipants.values()) {
      participantes.push(this.participanteDe(remoto, false));
    }
    const estado = sala.state;
    return {
      conectada: estado === ConnectionState.Connected,
      reconectando: estado === ConnectionState.Reconnecting || estado === ConnectionState.SignalReconnecting,
      cortada: false,
      retirada: false,
      audioBloqueado: !sala.canPlaybackAudio,
      ensordecido: this.mezcla.ensordecido,
      compuertaAbierta: this.voz?.abierta() ?? false,
      avisoDeVoz: this.voz?.aviso ?? '',
      sinMicrofono: this.sinMicrofono,
      sala: sala.name,
      avisoDeVuelta: this.avisoDeVuelta,
      participantes,
    };
  }

  // While the call joins again: the last rows seen, nobody speaking or sharing (every share went
  // with the room), the own microphone as the call's mute now says.
  private enVuelta(): EstadoDeLlamada {
    const ultimo = this.ultimo;
    return {
      ...ultimo,
      conectada: false,
      reconectando: true,
      audioBloqueado: false,
      ensordecido: this.mezcla.ensordecido,
      compuertaAbierta: false,
      participantes: ultimo.participantes.map((p) => ({
        ...p,
        hablando: false,
        nivel: 0,
        compartePantalla: false,
        pantallaConAudio: false,
        microfonoActivo: p.esLocal ? !this.silenciado && !this.sinMicrofono : p.microfonoActivo,
      })),
    };
  }

  // Nothing once released.
  difundirEstado(): void {
    if (this.suelta) return;
    const estado = this.instantanea();
    if (estado.conectada) this.ultimo = estado;
    for (const { oyente } of [...this.oyentes]) oyente(estado);
    this.alDifundir(estado);
  }

  // The listener gets the current snapshot before this returns.
  suscribirEstado(oyente: OyenteDeEstado): () => void {
    const quitar = suscribir(this.oyentes, oyente);
    oyente(this.instantanea());
    return quitar;
  }

  // The volume set in this call, else the one remembered for the person's name, else 1.
  volumenDe(identidad: string): number {
    return this.mezcla.volumenDe(identidad, this.salaPropia?.remoteParticipants.get(identidad));
  }

  // Attaches a remote track to `elemento` (to a new element without one) and remembers the
  // pair, so that the element leaves the document when the subscription ends. For every
  // attachment of a remote track of this call.
  adjuntarPista(pista: Track, elemento?: HTMLMediaElement): HTMLMediaElement {
    const adjunto = elemento ? pista.attach(elemento) : pista.attach();
    const elementos = this.elementosDePista.get(pista) ?? new Set<HTMLMediaElement>();
    elementos.add(adjunto);
    this.elementosDePista.set(pista, elementos);
    return adjunto;
  }

  // Takes the track off `elemento` and forgets the pair, so that the end of the subscription
  // leaves that element alone; harmless when the track has gone already.
  desadjuntarPista(pista: Track, elemento: HTMLMediaElement): void {
    this.elementosDePista.get(pista)?.delete(elemento);
    pista.detach(elemento);
  }

  // Voices (and screen-share sound) play as soon as they are subscribed, each through an
  // element of its own at the end of the body. Video waits until a view asks for it.
  private alSuscribirPista(pista: RemoteTrack, participante: RemoteParticipant): void {
    if (this.suelta || pista.kind !== Track.Kind.Audio) return;
    document.body.appendChild(this.adjuntarPista(pista));
    this.mezcla.aplicar(participante);
  }

  // Of any kind: a shown screen share goes with its video element.
  private alDesuscribirPista(pista: RemoteTrack): void {
    const elementos = new Set([...pista.detach(), ...(this.elementosDePista.get(pista) ?? [])]);
    this.elementosDePista.delete(pista);
    for (const elemento of elementos) elemento.remove();
  }

  private pararRefresco(): void {
    if (this.refresco !== null) {
      clearInterval(this.refresco);
      this.refresco = null;
    }
  }

  // The push-to-talk key's real state, as the key watcher or the window reports it.
  fijarTeclaParaHablar(abajo: boolean): void {
    if (this.suelta) return;
    this.teclaAbajo = abajo;
    this.voz?.tecla(abajo);
  }

  // Opens the microphone of a call joined without one, unmuted; fails with the platform's error
  // while it still cannot be opened. The path is set on it as it is published.
  async usarMicrofono(): Promise<void> {
    const sala = this.salaPropia;
    if (sala === null || !this.sinMicrofono) return;
    await sala.localParticipant.setMicrophoneEnabled(true);
    if (this.salaPropia !== sala) return;
    this.sinMicrofono = false;
    this.voz?.silencio(false);
    this.difundirEstado();
  }

  // true mutes: the publication stays and others see it muted. Without a microphone there is
  // nothing to mute or open (see `usarMicrofono`).
  async fijarSilencio(silenciar: boolean): Promise<void> {
    if (this.sinMicrofono || this.suelta) return;
    const sala = this.salaPropia;
    this.silenciado = silenciar;
    this.voz?.silencio(silenciar);
    // A room that is joining again takes the mute as it ends joining.
    if (sala !== null && sala !== this.probando) await sala.localParticipant.setMicrophoneEnabled(!silenciar);
    this.difundirEstado();
  }

  fijarSordera(ensordecer: boolean): void {
    this.mezcla.ensordecido = ensordecer;
    for (const remoto of this.salaPropia?.remoteParticipants.values() ?? []) this.mezcla.aplicar(remoto);
    this.difundirEstado();
  }

  // Kept also for someone not present (it applies when they come back) and while deafened (it
  // applies on undeafening); remembered by name for a present person, for the group's later
  // calls. Not part of the snapshot.
  cambiarVolumen(identidad: string, volumen: number): void {
    const remoto = this.salaPropia?.remoteParticipants.get(identidad);
    this.mezcla.fijarVolumen(identidad, volumen, remoto);
    if (remoto !== undefined) this.mezcla.aplicar(remoto);
  }

  // Mutes a present person for the local user alone, or undoes it; their volume stays as it is.
  fijarSilencioParaMi(identidad: string, silenciar: boolean): void {
    const remoto = this.salaPropia?.remoteParticipants.get(identidad);
    if (remoto === undefined) return;
    this.mezcla.silenciarParaMi(remoto, silenciar);
    this.mezcla.aplicar(remoto);
    this.difundirEstado();
  }

  // Must run inside a user gesture; a refusal reaches the caller.
  async activarAudio(): Promise<void> {
    const sala = this.salaPropia;
    if (sala !== null) await sala.startAudio();
    this.difundirEstado();
  }

  // Leaves the call: as the module's `salir` does when this is the call in progress (its
  // listeners then hear the empty snapshot), else it is only released.
  async salir(): Promise<void> {
    if (llamadaEnCurso() === this) await salir();
    else await this.soltar();
  }

  // Once: stops the refresh, releases the microphone's path and the chat's handlers, and leaves
  // the room (forgotten at once, so that nothing the room raises while closing is this call's).
  async soltar(): Promise<void> {
    if (this.suelta) return;
    this.suelta = true;
    if (llamadaEnCurso() === this) fijarLlamadaEnCurso(null);
    const sala = this.salaPropia;
    this.salaPropia = null;
    this.dejarLoDeLaSala();
    this.oyentes.clear();
    if (sala !== null) await sala.disconnect();
  }
}

// What a screen's holder drives of a call: a Llamada, or this module over the call in progress.
export type LlamadaDeLaVista = Pick<
  Llamada,
  | 'suscribirEstado'
  | 'fijarSilencio'
  | 'usarMicrofono'
  | 'fijarTeclaParaHablar'
  | 'fijarSordera'
  | 'cambiarVolumen'
  | 'fijarSilencioParaMi'
  | 'volumenDe'
  | 'activarAudio'
  | 'volverAEntrar'
  | 'salir'
>;

// The module API over the call in progress (enCurso.ts).

// Its subscriptions, which outlive calls: a listener subscribed between calls hears the next.
const oyentes = new Set<{ oyente: OyenteDeEstado }>();
// Volumes and deafening set while no call is in progress, until the next call or leaving.
let mezclaSinLlamada: Mezcla = crearMezcla();

function difundirAlDocumento(estado: EstadoDeLlamada): void {
  for (const { oyente } of [...oyentes]) oyente(estado);
}

// The room of the call in progress; none when idle or cut.
export function salaEnCurso(): Sala | null {
  return llamadaEnCurso()?.sala ?? null;
}

export function instantanea(): EstadoDeLlamada {
  return llamadaEnCurso()?.instantanea() ?? estadoVacio;
}

export function difundirEstado(): void {
  const llamada = llamadaEnCurso();
  if (llamada !== null) llamada.difundirEstado();
  else difundirAlDocumento(estadoVacio);
}

// The listener gets the current snapshot before this returns.
export function suscribirEstado(oyente: OyenteDeEstado): () => void {
  const quitar = suscribir(oyentes, oyente);
  oyente(instantanea());
  return quitar;
}

export function volumenDe(identidad: string): number {
  return llamadaEnCurso()?.volumenDe(identidad) ?? mezclaSinLlamada.volumenDe(identidad, undefined);
}

export function adjuntarPista(pista: Track, elemento?: HTMLMediaElement): HTMLMediaElement {
  const llamada = llamadaEnCurso();
  if (llamada !== null) return llamada.adjuntarPista(pista, elemento);
  return elemento ? pista.attach(elemento) : pista.attach();
}

export function desadjuntarPista(pista: Track, elemento: HTMLMediaElement): void {
  const llamada = llamadaEnCurso();
  if (llamada !== null) llamada.desadjuntarPista(pista, elemento);
  else pista.detach(elemento);
}

// Leaves any earlier call first, then makes the new one the call in progress and joins it (see
// Llamada.unirse); gives the call.
export async function conectar(peticion: PeticionDeConexion): Promise<Llamada> {
  await salir();
  const llamada = new Llamada(peticion, (estado) => {
    if (llamadaEnCurso() === llamada) difundirAlDocumento(estado);
  });
  fijarLlamadaEnCurso(llamada);
  try {
    await llamada.unirse();
  } catch (error) {
    // No room remains.
    if (llamadaEnCurso() === llamada) await salir();
    else await llamada.soltar();
    throw error;
  }
  return llamada;
}

export function fijarTeclaParaHablar(abajo: boolean): void {
  llamadaEnCurso()?.fijarTeclaParaHablar(abajo);
}

// Releases the call in progress; listeners then get the empty snapshot, at once and again once
// its room has closed.
export async function salir(): Promise<void> {
  const llamada = llamadaEnCurso();
  fijarLlamadaEnCurso(null);
  mezclaSinLlamada = crearMezcla();
  if (llamada !== null) {
    const conSala = llamada.sala !== null;
    const soltada = llamada.soltar();
    if (conSala) difundirAlDocumento(estadoVacio);
    await soltada;
  }
  difundirEstado();
}

export async function usarMicrofono(): Promise<void> {
  await llamadaEnCurso()?.usarMicrofono();
}

export async function fijarSilencio(silenciar: boolean): Promise<void> {
  const llamada = llamadaEnCurso();
  if (llamada !== null) await llamada.fijarSilencio(silenciar);
  else difundirEstado();
}

export function fijarSordera(ensordecer: boolean): void {
  const llamada = llamadaEnCurso();
  if (llamada !== null) return llamada.fijarSordera(ensordecer);
  mezclaSinLlamada.ensordecido = ensordecer;
  difundirEstado();
}

export function cambiarVolumen(identidad: string, volumen: number): void {
  const llamada = llamadaEnCurso();
  if (llamada !== null) llamada.cambiarVolumen(identidad, volumen);
  else mezclaSinLlamada.fijarVolumen(identidad, volumen, undefined);
}

export function fijarSilencioParaMi(identidad: string, silenciar: boolean): void {
  llamadaEnCurso()?.fijarSilencioParaMi(identidad, silenciar);
}

export function volverAEntrar(): void {
  llamadaEnCurso()?.volverAEntrar();
}

export async function activarAudio(): Promise<void> {
  const llamada = llamadaEnCurso();
  if (llamada !== null) await llamada.activarAudio();
  else difundirEstado();
}
