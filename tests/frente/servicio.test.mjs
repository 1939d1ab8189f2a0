// The token service's side of the front, where the front stands between the internet and the
// service: what the service's HTTP library would refuse before reading a whole head the front
// refuses itself (in Spanish, readable by the page where it has read the Origin, and closing the
// connection), no body reaches the service, a head that trickles in is cut after 5 s, a burst of
// new connections is taken at once, and the connections to the service are kept and reused.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:https';
import { connect } from 'node:tls';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { asegurarPila, dirPila } from '../comun/ayudas.mjs';
import { invitacionDeLaPila, pedirConClave } from '../comun/frente.mjs';
import { lanzarServicioConFrente } from '../comun/servicio.mjs';

const APP = 'moltrex://localhost';
const AJENO = 'https://ejemplo.com';
const texto = 'text/plain; charset=utf-8';
const ILEGIBLE = 'El servidor no entendió la petición.';
const GRANDE = 'La petición es demasiado grande.';
const LARGA = 'La petición es demasiado larga: prueba con un nombre más corto.';

let pila;
before(() => {
  asegurarPila();
  pila = invitacionDeLaPila();
});

const pidDelServicio = () => Number(readFileSync(join(dirPila, 'servicio.pid'), 'utf8').trim());
const residente = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);

// The answers on one TLS connection to the stack's front (service side), from `desde` (a local
// address of its own, so that its refusals and limits count for no other test): `peticion` is
// written as it stands, and once the front closes (or after `ms`), every answer it sent is read:
// { respuestas: [{ estado, cabeceras (Map), cuerpo }], crudo, cerrada (by the front, before
// `ms`), ms }. An answer without a status line (HTTP/0.9) is the text as it came.
function enCrudo(peticion, { desde = '127.0.0.1', ms = 9000 } = {}) {
  return new Promise((resolver, rechazar) => {
    const inicio = Date.now();
    const socket = connect({ host: pila.host, port: 7890, ca: pila.certificado, localAddress: desde }, () => socket.write(peticion));
    const trozos = [];
    let cerrada = true;
    socket.on('data', (d) => trozos.push(d));
    // A reset after the answers is the front's way of closing too (reset_timedout_connection).
    socket.on('error', (e) => (trozos.length ? undefined : rechazar(e)));
    socket.setTimeout(ms, () => {
      cerrada = false;
      socket.destroy();
    });
    socket.on('close', () => {
      const todo = Buffer.concat(trozos);
      const respuestas = [];
      let resto = todo;
      while (resto.length && resto.subarray(0, 5).toString('latin1') === 'HTTP/') {
        const fin = resto.indexOf('\r\n\r\n');
        if (fin < 0) break;
        const [linea, ...lineas] = resto.subarray(0, fin).toString('latin1').split('\r\n');
        const cabeceras = new Map(lineas.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
        const largo = Number(cabeceras.get('content-length') ?? 0);
        respuestas.push({ estado: Number(linea.split(' ')[1]), cabeceras, cuerpo: resto.subarray(fin + 4, fin + 4 + largo).toString('utf8') });
        resto = resto.subarray(fin + 4 + largo);
      }
      resolver({ respuestas, crudo: todo.toString('utf8'), cerrada, ms: Date.now() - inicio });
    });
  });
}

describe('lo que la biblioteca del servicio rechazaría sin leer la cabecera entera', () => {
  test('el frente lo rechaza: una frase en castellano, el permiso CORS si leyó el Origin, y la conexión se cierra', async () => {
    const largo = 'x'.repeat(9000);
    // `cors: false`: a request line over the front's limit is refused before any header is read,
    // so there is no Origin to answer to (the service, which does not show the raw head, could not
    // either).
    const casos = [
      { cabeza: `GET /token?nombre=${largo} HTTP/1.1\r\nHost: a\r\nOrigin: ORIGEN\r\n\r\n`, estado: 414, frase: LARGA, cors: false },
      { cabeza: `GET /sesiones?${largo} HTTP/1.1\r\nOrigin: ORIGEN\r\nHost: a\r\n\r\n`, estado: 414, frase: LARGA, cors: false },
      { cabeza: 'BREW /sesiones HTTP/1.1\r\nHost: a\r\nOrigin: ORIGEN\r\n\r\n', estado: 400, frase: ILEGIBLE },
      { cabeza: 'PROPFIND /token HTTP/1.1\r\nHost: a\r\nOrigin: ORIGEN\r\n\r\n', estado: 400, frase: ILEGIBLE },
      { cabeza: `GET /sesiones HTTP/1.1\r\nOrigin: ORIGEN\r\nX-Larga: ${largo}\r\n\r\n`, estado: 400, frase: GRANDE },
    ];
    for (const { cabeza, estado, frase, cors = true } of casos) {
      for (const [origen, permitido] of [[APP, true], [AJENO, false]]) {
        const etiqueta = `${cabeza.slice(0, 40)}… desde ${origen}`;
        const { respuestas: [r], cerrada, ms } = await enCrudo(cabeza.replace('ORIGEN', origen));
        assert.ok(r, `${etiqueta}: sin respuesta`);
        assert.equal(r.estado, estado, etiqueta);
        assert.equal(r.cuerpo, frase, etiqueta);
        assert.equal(r.cabeceras.get('content-type'), texto, etiqueta);
        assert.equal(r.cabeceras.get('access-control-allow-origin'), cors && permitido ? origen : undefined, etiqueta);
        assert.equal(r.cabeceras.get('vary'), 'Origin', etiqueta);
        // What follows such a head on the connection cannot be trusted to be a request.
        assert.equal(r.cabeceras.get('connection'), 'close', etiqueta);
        assert.ok(cerrada, `${etiqueta}: la conexión sigue abierta tras ${ms} ms`);
      }
    }
    // A request line without a version (HTTP/0.9) has no headers and takes an answer without any:
    // the front's sentence alone, and the connection closed; the service is not asked.
    const antiguo = await enCrudo(`GET /sesiones\r\nOrigin: ${APP}\r\n\r\n`);
    assert.equal(antiguo.crudo, ILEGIBLE);
    assert.ok(antiguo.cerrada, 'HTTP/0.9: la conexión sigue abierta');

    // The page's own way: fetch with a name of 9,000 characters.
    const r = await pedirConClave(`${pila.servicio}/token?nombre=${largo}`, {
      clave: pila.clave, certificado: pila.certificado, cabeceras: { origin: APP },
    });
    assert.deepEqual([r.estado, r.cuerpo, r.cabeceras['access-control-allow-origin']], [414, LARGA, undefined]);
  });
});

describe('cuerpos y cabeceras que no acaban', () => {
  test('ningún cuerpo llega al servicio: 413 del frente si es largo y la conexión se cierra; tras uno corto, nada se toma por una petición', { timeout: 60000 }, async () => {
    const pid = pidDelServicio();
    const antes = residente(pid);
    const grandes = [
      'POST /token HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n' + 'x'.repeat(65536),
      'POST /token HTTP/1.1\r\nHost: a\r\nContent-Length: 300000000\r\n\r\n' + 'x'.repeat(65536),
      'GET /token HTTP/1.1\r\nHost: a\r\nContent-Length: 1025\r\n\r\n',
    ];
    for (const peticion of grandes) {
      const etiqueta = peticion.slice(0, 60);
      // The front keeps reading what the client still sends (lingering close, up to 5 s quiet)
      // before it closes.
      const { respuestas, cerrada, ms } = await enCrudo(peticion, { desde: '127.0.0.21' });
      assert.deepEqual(respuestas.map((r) => [r.estado, r.cuerpo]), [[413, GRANDE]], etiqueta);
      assert.equal(respuestas[0].cabeceras.get('connection'), 'close', etiqueta);
      assert.ok(cerrada, `${etiqueta}: la conexión sigue abierta tras ${ms} ms`);
    }
    // A short body, chunked or not, is read by the front as a body and goes no further: what it
    // holds is never answered as a request, and the request after it on the same connection gets
    // its own answer. (From an address of its own: these failures count for nobody else.)
    const clave = `Authorization: Bearer ${pila.clave}\r\n`;
    const ultima = `GET /sesiones HTTP/1.1\r\nHost: a\r\n${clave}Connection: close\r\n\r\n`;
    const cortos = [
      [`GET /sesiones HTTP/1.1\r\nHost: a\r\n${clave}Transfer-Encoding: chunked\r\n\r\n5\r\nhola\n\r\n0\r\n\r\n`, 200],
      ['GET /sesiones HTTP/1.1\r\nHost: a\r\nContent-Length: 26\r\n\r\nGET /sesiones HTTP/1.1\r\n\r\n', 401],
      ['POST /token HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nhola', 404],
    ];
    for (const [peticion, estado] of cortos) {
      const etiqueta = peticion.slice(0, 60);
      const { respuestas, cerrada } = await enCrudo(peticion + ultima, { desde: '127.0.0.22' });
      assert.deepEqual(respuestas.map((r) => r.estado), [estado, 200], etiqueta);
      assert.equal(respuestas[1].cuerpo.startsWith('['), true, etiqueta);
      assert.ok(cerrada, `${etiqueta}: la conexión sigue abierta`);
    }
    assert.ok(residente(pid) < antes + 4096, `la memoria del servicio creció de ${antes} kB a ${residente(pid)} kB`);
  });

  test('una cabecera que llega línea a línea no retiene la conexión más de 5 s', { timeout: 20000 }, async () => {
    const socket = connect({ host: pila.host, port: 7890, ca: pila.certificado });
    await new Promise((resolver, rechazar) => socket.once('secureConnect', resolver).once('error', rechazar));
    const inicio = Date.now();
    socket.write('GET /sesiones HTTP/1.1\r\nHost: a\r\n');
    const goteo = setInterval(() => socket.writable && socket.write('X-Goteo: 1\r\n'), 1000);
    socket.on('error', () => {});
    socket.resume();
    await new Promise((resolver) => socket.once('close', resolver));
    clearInterval(goteo);
    const segundos = (Date.now() - inicio) / 1000;
    assert.ok(segundos >= 4.5 && segundos < 7, `cerrada tras ${segundos} s`);
  });
});

// The connections of the front to a service on `puerto`, counted from both ends (each closed one
// stays in TIME_WAIT at the end that closed it): the front's local ports.
function conexionesAlServicio(puerto) {
  const lineas = execFileSync('ss', ['-Htan'], { encoding: 'utf8' }).split('\n');
  const puertos = new Set();
  for (const linea of lineas) {
    const [estado, , , local, remota] = linea.trim().split(/\s+/);
    if (!remota || estado === 'LISTEN') continue;
    if (remota.endsWith(`:${puerto}`)) puertos.add(local.split(':').pop());
    if (local.endsWith(`:${puerto}`)) puertos.add(remota.split(':').pop());
  }
  return puertos.size;
}

describe('muchas conexiones y muchas peticiones', () => {
  let instancia;
  before(async () => {
    instancia = await lanzarServicioConFrente([], { peticiones: 99999 });
  });
  after(() => instancia?.parar());

  const pedirPor = (agente, ruta = '/sesiones') => new Promise((resolver, rechazar) => {
    const inicio = Date.now();
    const p = request(`${instancia.destino.base}${ruta}`, { agent: agente, headers: { authorization: `Bearer ${instancia.destino.clave}` } }, (r) => {
      r.resume();
      r.on('end', () => resolver({ estado: r.statusCode, ms: Date.now() - inicio }));
    });
    p.on('error', rechazar);
    p.end();
  });

  test('el frente guarda sus conexiones al servicio: cientos de peticiones por unas pocas', async () => {
    const agente = new Agent({ keepAlive: true, ca: instancia.destino.certificado, maxSockets: 8 });
    try {
      const antes = conexionesAlServicio(instancia.puerto);
      for (let i = 0; i < 200; i++) assert.equal((await pedirPor(agente)).estado, 200);
      const seguidas = conexionesAlServicio(instancia.puerto) - antes;
      const estados = await Promise.all(Array.from({ length: 400 }, () => pedirPor(agente).then((r) => r.estado)));
      assert.deepEqual([...new Set(estados)], [200]);
      const todas = conexionesAlServicio(instancia.puerto) - antes;
      console.log(`# 200 peticiones seguidas por ${seguidas} conexiones al servicio; 600 en total por ${todas}`);
      assert.ok(seguidas <= 2, `200 peticiones seguidas abrieron ${seguidas} conexiones al servicio`);
      assert.ok(todas <= 16, `600 peticiones abrieron ${todas} conexiones al servicio`);
    } finally {
      agente.destroy();
    }
  });

  // A burst needs more connections to the service than the front keeps: they must all be taken at
  // once, not left to retry their handshake a second later.
  test('200 conexiones nuevas a la vez se establecen sin esperar al reintento, también las del frente al servicio', async () => {
    const { hostname, port } = new URL(instancia.destino.base);
    const inicio = Date.now();
    const tiempos = await Promise.all(Array.from({ length: 200 }, () => new Promise((resolver, rechazar) => {
      const socket = connect({ host: hostname, port: Number(port), ca: instancia.destino.certificado }, () => {
        resolver(Date.now() - inicio);
        socket.destroy();
      });
      socket.on('error', rechazar);
    })));
    assert.ok(Math.max(...tiempos) < 900, `la más lenta tardó ${Math.max(...tiempos)} ms`);

    const agente = new Agent({ keepAlive: false, ca: instancia.destino.certificado, maxSockets: Infinity });
    try {
      const respuestas = await Promise.all(Array.from({ length: 30 }, () => pedirPor(agente)));
      assert.deepEqual([...new Set(respuestas.map((r) => r.estado))], [200]);
      const lenta = Math.max(...respuestas.map((r) => r.ms));
      console.log(`# 30 peticiones a la vez por conexiones nuevas: la más lenta, ${lenta} ms`);
      assert.ok(lenta < 900, `la más lenta tardó ${lenta} ms`);
    } finally {
      agente.destroy();
    }
  });
});
