// Reference /token for the benchmark only: the same behaviour as moltrex-servicio's /token,
// written with livekit-server-sdk and node:http. Not used anywhere else.
//   node referencia.js <port> <LiveKit API URL>   (API key and secret from the environment)
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import { AccessToken, RoomServiceClient, TrackSource } from 'livekit-server-sdk';

const [puerto, api] = process.argv.slice(2);
const clave = process.env.MOLTREX_LIVEKIT_CLAVE;
const secreto = process.env.MOLTREX_LIVEKIT_SECRETO;
const salas = new RoomServiceClient(api, clave, secreto);
const urlPublica = 'wss://127.0.0.1:7880';

function base36(largo) {
  let s = '';
  while (s.length < largo) {
    for (const b of randomBytes(32)) {
      if (b < 252 && s.length < largo) s += (b % 36).toString(36);
    }
  }
  return s;
}

class Fallo extends Error {
  constructor(estado, mensaje) {
    super(mensaje);
    this.estado = estado;
  }
}

async function token(consulta) {
  const nombre = (consulta.get('nombre') ?? '').trim();
  if (!nombre) throw new Fallo(400, 'Falta el nombre.');
  if (nombre.length > 24) throw new Fallo(400, 'El nombre no puede pasar de 24 caracteres.');
  let sala = consulta.get('sala') || null;
  if (sala !== null && !/^sala-[0-9a-z]{6}$/.test(sala)) {
    throw new Fallo(400, 'Ese nombre de canal no es válido.');
  }
  try {
    if (sala !== null) {
      if ((await salas.listRooms([sala])).length === 0) throw new Fallo(404, 'Ese canal ya no está abierto.');
    } else {
      sala = `sala-${base36(6)}`;
      if ((await salas.listRooms([sala])).length !== 0) throw new Fallo(502, 'No se pudo abrir un canal nuevo.');
      await salas.createRoom({ name: sala, metadata: JSON.stringify({ anfitrion: nombre }) });
    }
  } catch (e) {
    if (e instanceof Fallo) throw e;
    throw new Fallo(502, 'No se pudo contactar con el servidor de voz.');
  }
  const at = new AccessToken(clave, secreto, { identity: `p-${base36(12)}`, name: nombre, ttl: '4h' });
  at.addGrant({
    roomJoin: true,
    room: sala,
    canPublish: true,
    canSubscribe: true,
    canPublishData: true,
    canPublishSources: [TrackSource.MICROPHONE, TrackSource.SCREEN_SHARE, TrackSource.SCREEN_SHARE_AUDIO],
  });
  return { token: await at.toJwt(), sala, url: urlPublica };
}

http
  .createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method !== 'GET' || url.pathname !== '/token') {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('No existe esa dirección.');
      return;
    }
    try {
      const cuerpo = JSON.stringify(await token(url.searchParams));
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
      res.end(cuerpo);
    } catch (e) {
      res.writeHead(e.estado ?? 500, { 'Content-Type': 'text/plain; charset=utf-8' }).end(e.message);
    }
  })
  .listen(Number(puerto), '127.0.0.1');
