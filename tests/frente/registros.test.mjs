// What the TLS front and the local stack write down: never a join token (LiveKit's URL carries
// it), not even when LiveKit or the token service cannot be reached behind the front, and every
// log readable by its owner and group only.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { connect } from 'node:tls';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { asegurarPila, dirPila, dormir, puertoLibre } from '../comun/ayudas.mjs';
import { invitacionDeLaPila, lanzarFrente, pedirConClave } from '../comun/frente.mjs';

let pila;
before(() => {
  asegurarPila();
  pila = invitacionDeLaPila();
});

// Every file under `dir` whose name ends in .log, with its text and mode.
function registros(dir) {
  const hallados = [];
  for (const entrada of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!entrada.isFile() || !entrada.name.endsWith('.log')) continue;
    const ruta = join(entrada.parentPath ?? entrada.path, entrada.name);
    hallados.push({ ruta, texto: readFileSync(ruta, 'latin1'), modo: statSync(ruta).mode & 0o777 });
  }
  return hallados;
}

// A join as livekit-client makes it: the WebSocket upgrade with the token in the URL. Resolves
// with the status line the front answers.
function unirse(puerto, token) {
  return new Promise((resolver, rechazar) => {
    const socket = connect({ host: pila.host, port: puerto, ca: pila.certificado }, () => {
      socket.write(
        `GET /rtc?access_token=${token}&auto_subscribe=1&sdk=js&protocol=16 HTTP/1.1\r\nHost: ${pila.host}:${puerto}\r\n` +
          'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
          `Sec-WebSocket-Key: ${Buffer.from('moltrex-registro').toString('base64')}\r\n\r\n`,
      );
    });
    let texto = '';
    socket.on('data', (d) => {
      texto += d.toString('latin1');
      if (texto.includes('\r\n')) {
        socket.destroy();
        resolver(texto.split('\r\n')[0]);
      }
    });
    socket.once('error', rechazar);
    socket.setTimeout(15000, () => socket.destroy(new Error('sin respuesta del frente')));
  });
}

describe('los registros', () => {
  test('con LiveKit o el servicio inalcanzables tras el frente, ningún registro guarda el token', { timeout: 60000 }, async () => {
    const r = await pedirConClave(`${pila.servicio}/token?nombre=Ana`, { clave: pila.clave, certificado: pila.certificado });
    assert.equal(r.estado, 200, r.cuerpo);
    const { token } = JSON.parse(r.cuerpo);
    const firma = token.split('.')[2];
    const certificado = { archivoCertificado: pila.archivoCertificado, archivoClave: join(dirPila, 'clave-certificado.pem') };
    const secreto = join(dirPila, 'frente-secreto');
    // Fronts rendered as the stack's is, in front of a LiveKit and of a service that are not there.
    const sinLiveKit = await lanzarFrente({
      livekit: `127.0.0.1:${await puertoLibre()}`, servicio: '127.0.0.1:7790',
      puertoLivekit: await puertoLibre(), puertoServicio: await puertoLibre(), certificado, secreto,
    });
    const sinServicio = await lanzarFrente({
      livekit: '127.0.0.1:7780', servicio: `127.0.0.1:${await puertoLibre()}`,
      puertoLivekit: await puertoLibre(), puertoServicio: await puertoLibre(), certificado, secreto,
    });
    try {
      const puertoDe = (frente) => Number(new URL(frente.livekit).port);
      assert.match(await unirse(puertoDe(sinLiveKit), token), /^HTTP\/1\.1 502 /);
      assert.match(await unirse(puertoDe(sinServicio), token), /^HTTP\/1\.1 5\d\d /);
      for (const frente of [sinLiveKit, sinServicio]) {
        const v = await pedirConClave(`https://${pila.host}:${puertoDe(frente)}/rtc/validate?access_token=${token}`,
          { certificado: pila.certificado });
        assert.ok(v.estado >= 500, `validate: ${v.estado}`);
        // A request line too long for the front, with the token in it.
        const largo = await pedirConClave(`https://${pila.host}:${puertoDe(frente)}/rtc?access_token=${token}&x=${'a'.repeat(5000)}`,
          { certificado: pila.certificado });
        assert.ok(largo.estado >= 400, `larga: ${largo.estado}`);
      }
      // And the stack's own front, joined for real.
      assert.match(await unirse(7880, token), /^HTTP\/1\.1 101 /);
      await dormir(1500);

      const todos = [...registros(sinLiveKit.dir), ...registros(sinServicio.dir), ...registros(dirPila)];
      assert.ok(todos.some((r) => r.ruta.endsWith('errores.log')), 'no se encontró ningún registro de errores');
      for (const { ruta, texto, modo } of todos) {
        assert.ok(!texto.includes('access_token'), `${ruta} guarda una petición con su token`);
        assert.ok(!texto.includes(firma), `${ruta} guarda el token`);
        assert.equal(modo, 0o640, `${ruta}: ${modo.toString(8)}`);
      }
    } finally {
      await sinLiveKit.parar();
      await sinServicio.parar();
    }
  });
});
