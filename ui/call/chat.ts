// Where the chat exchange meets the call session: `conectar` calls this on
// every room it creates, before connecting, so that incoming text streams
// (topic `chat`) and byte streams (topic `fotos`) are never missed. The chat
// exchange registers its two handlers here; until then nothing is registered.
import type { Room } from 'livekit-client';

export function registrarManejadoresDeChat(_sala: Room): void {}
