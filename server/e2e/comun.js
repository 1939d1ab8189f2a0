// Shared by the end-to-end tests: the local stack, tokens, real LiveKit participants.
import { spawn } from 'node:child_process';
import {
  asegurarPila,
  binarioServicio,
  credenciales,
  dirPila,
  firmarJwt,
  hasta,
  leerJwt,
  puertoLibre,
  raiz,
} from '../../tests/comun/ayudas.mjs';

export { asegurarPila, binarioServicio, credenciales, dirPila, firmarJwt, hasta, leerJwt, puertoLibre, raiz };

// rtc-node logs at debug level unless it believes it runs in production.
process.env.NODE_ENV ??= 'production';
const rtc = await import('@livekit/rtc-node');
export const { Room } = rtc;
export const liberarRtc = rtc.dispose;

export const servicio = `http://127.0.0.1:${process.env.MOLTREX_PUERTO ?? 7890}`;
export const livekitHttp = 'http://127.0.0.1:7880';

export async function pedir(ruta, cabeceras = {}, base = servicio) {
  const respuesta = await fetch(base + ruta, { headers: cabeceras });
  return { estado: respuesta.status, cabeceras: respuesta.headers, cuerpo: await respuesta.text() };
}

export async function pedirToken(consulta) {
  const r = await pedir(`/token?${consulta}`);
  if (r.estado !== 200) throw new Error(`/token?${consulta}: ${r.estado} ${r.cuerpo}`);
  return JSON.parse(r.cuerpo);
}

export async function conectar(respuestaDeToken) {
  const sala = new Room();
  await sala.connect(respuestaDeToken.url, respuestaDeToken.token, { autoSubscribe: false });
  return sala;
}

// LiveKit's own check of a join token, without opening a connection.
export async function validarEnLiveKit(token) {
  const r = await fetch(`${livekitHttp}/rtc/validate?access_token=${encodeURIComponent(token)}`);
  return { estado: r.status, cuerpo: await r.text() };
}

// A separate service instance (own port) with extra flags; resolves once it answers.
export async function lanzarServicio(banderas) {
  const puerto = await puertoLibre();
  const { clave, secreto } = credenciales();
  const proceso = spawn(binarioServicio(), ['--puerto', String(puerto), ...banderas], {
    env: { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const terminado = new Promise((resolve) => proceso.once('exit', (codigo, senal) => resolve({ codigo, senal })));
  const base = `http://127.0.0.1:${puerto}`;
  await hasta(() => fetch(base + '/').then(() => true, () => false), { que: 'el arranque del servicio' });
  return { base, proceso, terminado, registro: () => registro };
}
