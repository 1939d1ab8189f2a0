// Real LiveKit participants in Node (@livekit/rtc-node, installed under server/e2e by
// scripts/instalar.sh) that join through the stack's front as the app does.
import { join } from 'node:path';
import { dirPila } from './ayudas.mjs';
import { deLasPruebasDelServicio } from './paquetes.mjs';

// rtc-node logs at debug level unless it believes it runs in production.
process.env.NODE_ENV ??= 'production';
// rtc-node's WebSocket (rustls) trusts the certificates of this file instead of the system's: the
// stack's front, so that its peers join through wss://127.0.0.1:7880 as the app does. Read when a
// peer connects, so the stack may make it later.
process.env.SSL_CERT_FILE = join(dirPila, 'certificado.pem');
const rtc = await deLasPruebasDelServicio('@livekit/rtc-node');
export const { Room } = rtc;
export const liberarRtc = rtc.dispose;

// A participant in the room of a token reply ({ url, token }), subscribing to nothing by itself.
export async function conectar(respuestaDeToken) {
  const sala = new Room();
  await sala.connect(respuestaDeToken.url, respuestaDeToken.token, { autoSubscribe: false });
  return sala;
}
