// Whom an incoming data stream was addressed to. A stream's reader does not say it, but the
// packet that opens the stream does (its destination identities, empty for everyone): this room
// extension hears the engine's packets and keeps the destinations of every stream opened for a
// few people only, until the chat asks for them.
import { defineExtension, type CoreRoom } from 'livekit-client/core';

// Streams opened for a few, per room, by sender and stream id. Bounded: a stream on a topic
// nobody reads is never asked for.
const MAXIMO = 256;
const porSala = new WeakMap<CoreRoom, Map<string, readonly string[]>>();

const clave = (remitente: string, flujo: string) => `${remitente}\u0000${flujo}`;

export const destinosDeFlujos = defineExtension('moltrex.destinosDeFlujos', [], (sala: CoreRoom) => {
  const privados = new Map<string, readonly string[]>();
  porSala.set(sala, privados);
  return {
    // Every engine the room makes (a new one after a full reconnection) hands its packets to the
    // room's own listener first, so a stream's handler has been called when this one runs.
    onEngineCreated: (motor) => {
      motor.on('dataPacketReceived', (paquete) => {
        if (paquete.value.case !== 'streamHeader' || paquete.destinationIdentities.length === 0) return;
        privados.set(clave(paquete.participantIdentity, paquete.value.value.streamId), [...paquete.destinationIdentities]);
        if (privados.size > MAXIMO) privados.delete(privados.keys().next().value!);
      });
    },
  };
});

// The people the stream `flujo` of `remitente` was addressed to, and forgets them; empty for a
// stream sent to everyone (or a room without the extension).
export function destinosDelFlujo(sala: CoreRoom, remitente: string, flujo: string): readonly string[] {
  const privados = porSala.get(sala);
  const k = clave(remitente, flujo);
  const destinos = privados?.get(k) ?? [];
  privados?.delete(k);
  return destinos;
}
