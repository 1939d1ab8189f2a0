// How a call comes back after losing its server. First the client tries to resume its own
// session, briefly (a blip of the network or of the front); when that fails the call joins the
// same channel again with a fresh token, over and over with growing waits, until the server has
// stayed away for PLAZO_DE_VUELTA_MS. Every wait has a random part, so that a whole group
// dropped by one restart does not knock on the server in step.
import type { ReconnectContext, ReconnectPolicy } from 'livekit-client/core';

// A call whose server stays away this long reads as cut.
export const PLAZO_DE_VUELTA_MS = 2 * 60_000;

// The client's own resumption gives up after this long: a restarted server has forgotten the
// session, and only a new join (which may reopen the channel) brings the call back.
export const PLAZO_DEL_CLIENTE_MS = 8_000;

// `base` with ±30 % of it drawn from `azar` (0 ≤ azar() < 1).
function conHolgura(base: number, azar: () => number): number {
  return Math.round(base * (0.7 + 0.6 * azar()));
}

// The wait before the new join number `intento` (0 for the first after the first failure):
// half a second, doubling up to three.
export function esperaDeVuelta(intento: number, azar: () => number = Math.random): number {
  return conHolgura(Math.min(3000, 500 * 2 ** Math.max(0, intento)), azar);
}

// The client's resumption: a quarter of a second, doubling up to two, for PLAZO_DEL_CLIENTE_MS.
export function politicaDelCliente(azar: () => number = Math.random): ReconnectPolicy {
  return {
    nextRetryDelayInMs({ retryCount, elapsedMs }: ReconnectContext): number | null {
      if (elapsedMs >= PLAZO_DEL_CLIENTE_MS) return null;
      return conHolgura(Math.min(2000, 250 * 2 ** retryCount), azar);
    },
  };
}
