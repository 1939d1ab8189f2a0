// The front's own refusals, as the page meets them: each a Spanish sentence of plain text, with
// Access-Control-Allow-Origin only for an origin of the service's list, never for another
// Origin. Provoked for real: against the stack's front (the real service and LiveKit behind it),
// a front whose LiveKit and service are not there, and one whose LiveKit and service take
// connections and never answer.
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { connect } from 'node:tls';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { asegurarPila, dirPila, puertoLibre } from '../comun/ayudas.mjs';
import { invitacionDeLaPila, lanzarFrente, pedirConClave } from '../comun/frente.mjs';

const APP = 'moltrex://localhost';
const VITE = 'http://localhost:1420';
const AJENO = 'https://ajeno.example';

const ILEGIBLE = 'El servidor no entendió la petición.';
const GRANDE = 'La petición es demasiado grande.';
const LARGA = 'La petición es demasiado larga: prueba con un nombre más corto.';
const LIMITE = 'Demasiadas peticiones seguidas: espera un momento y vuelve a probar.';
const SIN_RESPUESTA = 'El servidor del grupo no responde ahora mismo: prueba dentro de un rato.';

let pila;
let muerto;
let atascado;
const mudos = [];

// A TCP server that takes every connection and never answers: a LiveKit or a service that hangs.
async function servidorMudo() {
  const sockets = new Set();
  const servidor = createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
  });
  const puerto = await puertoLibre();
  await new Promise((r) => servidor.listen(puerto, '127.0.0.1', r));
  mudos.push({ servidor, sockets });
  return `127.0.0.1:${puerto}`;
}

before(async () => {
  asegurarPila();
  pila = invitacionDeLaPila();
  const certificado = { archivoCertificado: pila.archivoCertificado, archivoClave: join(dirPila, 'clave-certificado.pem') };
  const puertos = async () => ({ puertoLivekit: await puertoLibre(), puertoServicio: await puertoLibre() });
  muerto = await lanzarFrente({
    livekit: `127.0.0.1:${await puertoLibre()}`, servicio: `127.0.0.1:${await puertoLibre()}`, certificado, ...(await puertos()),
  });
  atascado = await lanzarFrente({ livekit: await servidorMudo(), servicio: await servidorMudo(), certificado, ...(await puertos()) });
});

after(async () => {
  await muerto?.parar();
  await atascado?.parar();
  for (const { servidor, sockets } of mudos) {
    for (const s of sockets) s.destroy();
    servidor.close();
  }
});

const puertoDe = (url) => Number(new URL(url).port);
const lados = {
  servicio: () => ({ pila: 7890, muerto: puertoDe(muerto.servicio), atascado: puertoDe(atascado.servicio) }),
  livekit: () => ({ pila: 7880, muerto: puertoDe(muerto.livekit), atascado: puertoDe(atascado.livekit) }),
};

// A request written as given (`texto`, the head and any body) on a TLS connection of its own;
// resolves with the answer once the front closes: { estado, cabeceras, cuerpo }.
function crudo(puerto, texto, { ms = 40000 } = {}) {
  return new Promise((resolver, rechazar) => {
    const trozos = [];
    // Written, not ended: a client that half-closes is one that went away, to nginx.
    const socket = connect({ host: pila.host, port: puerto, ca: pila.certificado }, () => socket.write(texto));
    socket.on('data', (d) => trozos.push(d));
    socket.on('error', (e) => (trozos.length ? undefined : rechazar(e)));
    socket.setTimeout(ms, () => socket.destroy(new Error(`sin respuesta del frente en ${puerto}`)));
    socket.once('close', () => {
      const todo = Buffer.concat(trozos);
      const fin = todo.indexOf('\r\n\r\n');
      if (fin < 0) return rechazar(new Error(`respuesta sin cabecera: ${JSON.stringify(todo.toString('latin1').slice(0, 200))}`));
      const [linea, ...resto] = todo.subarray(0, fin).toString('latin1').split('\r\n');
      const cabeceras = {};
      for (const l of resto) {
        const i = l.indexOf(':');
        const nombre = l.slice(0, i).trim().toLowerCase();
        const valor = l.slice(i + 1).trim();
        cabeceras[nombre] = nombre in cabeceras ? `${cabeceras[nombre]}, ${valor}` : valor;
      }
      resolver({ estado: Number(linea.split(' ')[1]), cabeceras, cuerpo: todo.subarray(fin + 4).toString('utf8') });
    });
  });
}

const cabeza = (ruta, origen, extra = '') =>
  `GET ${ruta} HTTP/1.1\r\nHost: ${pila.host}\r\n${origen ? `Origin: ${origen}\r\n` : ''}${extra}Connection: close\r\n\r\n`;

// Requests held open on a side whose upstream never answers, until `soltar()`: what fills the
// front's limit of requests in progress per client.
async function ocupar(puerto, n, ruta) {
  const sockets = await Promise.all(Array.from({ length: n }, () => new Promise((resolver, rechazar) => {
    const s = connect({ host: pila.host, port: puerto, ca: pila.certificado }, () => {
      s.write(cabeza(ruta, APP).replace('Connection: close\r\n', ''));
      resolver(s);
    });
    s.once('error', rechazar);
  })));
  for (const s of sockets) s.on('error', () => {});
  // Once all of them have reached the upstream, they count.
  await new Promise((r) => setTimeout(r, 1000));
  return () => sockets.forEach((s) => s.destroy());
}

// Each row: which side and which front, what the front must answer, and how to provoke it with
// an Origin (or none). `cors: false` where the front refuses before reading any header.
const casos = [
  { que: 'línea de petición que no es HTTP', lado: 'servicio', frente: 'pila', estado: 400, frase: ILEGIBLE, cors: false,
    pedir: (p) => crudo(p, 'NADA QUE VER\r\n\r\n') },
  { que: 'Host que no es un nombre', lado: 'servicio', frente: 'pila', estado: 400, frase: ILEGIBLE,
    pedir: (p, o) => crudo(p, `GET /sesiones HTTP/1.1\r\n${o ? `Origin: ${o}\r\n` : ''}Host: a/b\r\nConnection: close\r\n\r\n`) },
  { que: 'Host que no es un nombre', lado: 'livekit', frente: 'pila', estado: 400, frase: ILEGIBLE,
    pedir: (p, o) => crudo(p, `GET / HTTP/1.1\r\n${o ? `Origin: ${o}\r\n` : ''}Host: a/b\r\nConnection: close\r\n\r\n`) },
  { que: 'un cuerpo de 2 kB', lado: 'servicio', frente: 'pila', estado: 413, frase: GRANDE,
    pedir: (p, o) => crudo(p, cabeza('/token?nombre=Ana', o, 'Content-Length: 2048\r\n') + 'a'.repeat(2048)) },
  { que: 'un cuerpo de 2 kB', lado: 'livekit', frente: 'pila', estado: 413, frase: GRANDE,
    pedir: (p, o) => crudo(p, cabeza('/', o, 'Content-Length: 2048\r\n') + 'a'.repeat(2048)) },
  { que: 'una cabecera de 6 kB tras el Origin', lado: 'servicio', frente: 'pila', estado: 400, frase: GRANDE,
    pedir: (p, o) => crudo(p, cabeza('/sesiones', o, `X-Relleno: ${'x'.repeat(6000)}\r\n`)) },
  { que: 'un nombre de 20 000 caracteres', lado: 'servicio', frente: 'pila', estado: 414, frase: LARGA, cors: false,
    pedir: (p, o) => crudo(p, cabeza(`/token?nombre=${'a'.repeat(20000)}`, o)) },
  { que: 'una URL de 20 000 caracteres', lado: 'livekit', frente: 'pila', estado: 414, frase: LARGA, cors: false,
    pedir: (p, o) => crudo(p, cabeza(`/rtc/validate?access_token=${'a'.repeat(20000)}`, o)) },
  { que: 'el servicio no está', lado: 'servicio', frente: 'muerto', estado: 502, frase: SIN_RESPUESTA,
    pedir: (p, o) => crudo(p, cabeza('/sesiones', o)) },
  { que: 'LiveKit no está', lado: 'livekit', frente: 'muerto', estado: 502, frase: SIN_RESPUESTA,
    pedir: (p, o) => crudo(p, cabeza('/', o)) },
  { que: 'el servicio no está para admitir el token', lado: 'livekit', frente: 'muerto', estado: 500, frase: SIN_RESPUESTA,
    pedir: (p, o) => crudo(p, cabeza('/rtc/validate?access_token=x', o)) },
  { que: 'LiveKit no contesta en 10 s', lado: 'livekit', frente: 'atascado', estado: 504, frase: SIN_RESPUESTA,
    pedir: (p, o) => crudo(p, cabeza('/', o)) },
  { que: 'el servicio no contesta en 30 s', lado: 'servicio', frente: 'atascado', estado: 504, frase: SIN_RESPUESTA,
    pedir: (p, o) => crudo(p, cabeza('/sesiones', o)) },
  { que: '32 peticiones en curso desde la dirección', lado: 'servicio', frente: 'atascado', estado: 503, frase: LIMITE,
    reintento: '5', ocupar: [32, '/sesiones'], pedir: (p, o) => crudo(p, cabeza('/sesiones', o)) },
  { que: '128 peticiones en curso desde la dirección', lado: 'livekit', frente: 'atascado', estado: 503, frase: LIMITE,
    reintento: '5', ocupar: [128, '/'], pedir: (p, o) => crudo(p, cabeza('/', o)) },
];

describe('los rechazos del propio frente', () => {
  for (const caso of casos) {
    const { que, lado, frente, estado, frase, cors = true } = caso;
    test(`${estado} en el lado ${lado === 'livekit' ? 'de LiveKit' : 'del servicio'} (${frente}): ${que}`, { timeout: 90000 }, async () => {
      const puerto = lados[lado]()[frente];
      const soltar = caso.ocupar ? await ocupar(puerto, ...caso.ocupar) : () => {};
      try {
        // The page's origins (the stack's front has the development list, a front of a suite's
        // own the default), another page's and none, at once: the slow rows wait once.
        const origenes = frente === 'pila' ? [APP, VITE, AJENO, null] : [APP, AJENO, null];
        const respuestas = await Promise.all(origenes.map((o) => caso.pedir(puerto, o)));
        respuestas.forEach((r, i) => {
          const origen = origenes[i];
          const donde = `Origin ${origen}`;
          assert.equal(r.estado, estado, `${donde}: ${r.estado} ${r.cuerpo}`);
          assert.equal(r.cuerpo, frase, donde);
          assert.equal(r.cabeceras['content-type'], 'text/plain; charset=utf-8', donde);
          assert.equal(r.cabeceras.vary, 'Origin', donde);
          assert.equal(r.cabeceras['cache-control'], 'no-store', donde);
          const propio = cors && (origen === APP || origen === VITE);
          assert.equal(r.cabeceras['access-control-allow-origin'], propio ? origen : undefined, donde);
          if (caso.reintento) assert.equal(r.cabeceras['retry-after'], caso.reintento, donde);
        });
      } finally {
        soltar();
      }
    });
  }

  test('lo que responde el propio servicio pasa tal cual, con su frase y su CORS', async () => {
    const pedir = (ruta, origin) =>
      pedirConClave(`${pila.servicio}${ruta}`, { clave: pila.clave, certificado: pila.certificado, cabeceras: { origin } });
    const sinNombre = await pedir('/token?nombre=+', APP);
    assert.equal(sinNombre.estado, 400);
    assert.equal(sinNombre.cuerpo, 'Falta el nombre.');
    assert.equal(sinNombre.cabeceras['access-control-allow-origin'], APP);
    const ajeno = await pedir('/token?nombre=+', AJENO);
    assert.equal(ajeno.cuerpo, 'Falta el nombre.');
    assert.equal(ajeno.cabeceras['access-control-allow-origin'], undefined);
  });
});
