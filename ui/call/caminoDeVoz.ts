// The microphone's path of one call: the strong noise suppression when chosen, then the gate
// that push-to-talk and the voice-activity threshold open and close (compuerta.ts), as one
// processor (cadena.ts) on the client's microphone track. Made by the call when it has joined
// (the gate follows the key and the mute at once; the processor is on the track once `listo`
// settles), released once when the call ends; after its release nothing of it runs.
//
// The processor runs in the audio context the client gives the microphone's track. After a full
// reconnection the client publishes the microphone again without its processor, and the path is
// set on it again.
import { LocalAudioTrack, RoomEvent, Track, type LocalTrackPublication } from 'livekit-client/core';
import type { RestriccionesDeCaptura } from '../preferencias/configuracion';
import type { PreferenciasDeVoz } from '../preferencias/voz';
import { crearCadena, type CadenaDeVoz, type ProcesadorDeAudio } from './cadena';
import { cierraLaVoz, crearCompuerta } from './compuerta';
import type { Sala } from './salaEnCurso';
import { admiteSupresionFuerte, cargarSupresionFuerte } from './supresion/soporte';

export const SUPRESION_FUERTE_NO_DISPONIBLE = 'La supresión fuerte no está disponible; se usa la del navegador.';

// How often the gate looks at the level and at the end of the release tail.
const PERIODO_DE_LA_COMPUERTA_MS = 20;

export interface CaminoDeVoz {
  // The gate lets the microphone's sound out now (mute aside).
  abierta(): boolean;
  // A Spanish line about the path (a suppression that could not be used), or empty.
  readonly aviso: string;
  // The meter's level (0..1) of what leaves the path; null while there is no path on the track.
  nivelEnviado(): number | null;
  // The push-to-talk key's real state.
  tecla(abajo: boolean): void;
  // The call's own mute, which the gate follows.
  silencio(silenciar: boolean): void;
  // Settles (never fails) once the path is on the microphone's track, or could not be.
  readonly listo: Promise<void>;
  soltar(): void;
}

function pistaDelMicrofono(publicacion: LocalTrackPublication | undefined): LocalAudioTrack | null {
  const pista = publicacion?.track;
  return pista instanceof LocalAudioTrack ? pista : null;
}

// `captura` is what the call captures with (the browser's suppression as the choices say).
export function crearCaminoDeVoz(sala: Sala, preferencias: PreferenciasDeVoz, captura: RestriccionesDeCaptura): CaminoDeVoz {
  const compuerta = crearCompuerta(preferencias);
  // Where the engine has no Web Audio there is no path: the microphone goes out as it is.
  const conAudio = typeof AudioContext === 'function';
  let cadena: CadenaDeVoz | null = null;
  let aviso = preferencias.supresion === 'fuerte' && !admiteSupresionFuerte() ? SUPRESION_FUERTE_NO_DISPONIBLE : '';
  let reloj: ReturnType<typeof setInterval> | null = null;
  let suelto = false;

  // The gate's clock, and the threshold's hearing of a level (`nivel`, else the chain's own).
  function mirar(nivel?: number): void {
    if (suelto) return;
    const ahora = performance.now();
    if (preferencias.umbral !== null && cadena) compuerta.nivel(nivel ?? cadena.nivelDeEntrada(), ahora);
    cadena?.fijarAbierta(compuerta.abierta(ahora));
  }

  const conLaDelNavegador = (pista: LocalAudioTrack): Promise<void> =>
    pista.restartTrack({ ...captura, noiseSuppression: true }).catch(() => {});

  // Never fails: without the strong suppression the browser's is used (and said), and without a
  // path at all the microphone goes out as it is.
  async function poner(pista: LocalAudioTrack): Promise<void> {
    if (!conAudio || suelto) return;
    const abierta = compuerta.abierta(performance.now());
    // The threshold hears each frame's level as the gate gets the frame, and opens at once.
    const alNivel = preferencias.umbral === null ? undefined : (nivel: number) => mirar(nivel);
    if (preferencias.supresion === 'fuerte' && aviso === '') {
      try {
        const { crearSupresionFuerte } = await cargarSupresionFuerte();
        const propia = crearCadena(crearSupresionFuerte() as ProcesadorDeAudio, abierta, alNivel);
        await pista.setProcessor(propia);
        cadena = propia;
        return;
      } catch {
        aviso = SUPRESION_FUERTE_NO_DISPONIBLE;
        await conLaDelNavegador(pista);
      }
    }
    const propia = crearCadena(null, abierta, alNivel);
    try {
      await pista.setProcessor(propia);
      cadena = propia;
    } catch {
      cadena = null;
    }
  }

  // A full reconnection publishes the microphone again, without its processor.
  const alPublicar = (publicacion: LocalTrackPublication): void => {
    if (publicacion.source !== Track.Source.Microphone) return;
    const pista = pistaDelMicrofono(publicacion);
    if (pista !== null && pista.getProcessor() === undefined) void poner(pista);
  };
  sala.on(RoomEvent.LocalTrackPublished, alPublicar);

  const actual = (): LocalAudioTrack | null => pistaDelMicrofono(sala.localParticipant.getTrackPublication(Track.Source.Microphone));
  async function preparar(): Promise<void> {
    if (aviso !== '') {
      const pista = actual();
      if (pista !== null) await conLaDelNavegador(pista);
    }
    const pista = actual();
    if (pista !== null) await poner(pista);
    if (cierraLaVoz(preferencias) && !suelto) reloj = setInterval(() => mirar(), PERIODO_DE_LA_COMPUERTA_MS);
  }

  return {
    listo: preparar(),
    abierta: () => compuerta.abierta(performance.now()),
    get aviso() {
      return aviso;
    },
    nivelEnviado: () => cadena?.nivelEnviado() ?? null,
    tecla(abajo) {
      compuerta.tecla(abajo, performance.now());
      mirar();
    },
    silencio(silenciar) {
      compuerta.silencio(silenciar);
      mirar();
    },
    soltar() {
      if (suelto) return;
      suelto = true;
      sala.off(RoomEvent.LocalTrackPublished, alPublicar);
      if (reloj !== null) clearInterval(reloj);
    },
  };
}
