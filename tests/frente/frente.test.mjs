// The TLS front of the local stack (scripts/pila.sh: nginx from config/frente.conf.in before the
// real token service and LiveKit), attacked from one address as an unfriendly client would:
// connections that never finish their headers, a huge chunked body, oversized headers. Each
// attack must leave the service answering and its memory where it was.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:tls';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { asegurarPila, credenciales, dirPila, dormir, firmarJwt, leerJwt, puertoLibre } from '../comun/ayudas.mjs';
import { secretoDelFrente } from '../comun/claves.mjs';
import { invitacionDeLaPila, lanzarFrente, pedirConClave } from '../comun/frente.mjs';
import { lanzarServicio } from '../comun/servicio.mjs';

let pila;
before(() => {
  asegurarPila();
  pila = invitacionDeLaPila();
});

const conClave = (ruta, opciones = {}) =>
  pedirConClave(`${pila.servicio}${ruta}`, { clave: pila.clave, certificado: pila.certificado, ...opciones });

// A TLS connection to the front that trusts only the stack's certificate.
function conexion(puerto) {
  return new Promise((resolver, rechazar) => {
    const socket = connect({ host: pila.host, port: puerto, ca: pila.certificado }, () => resolver(socket));
    socket.once('error', rechazar);
  });
}

function memoriaResidenteKiB(pid) {
  const linea = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB$/m);
  return Number(linea[1]);
}

function pidDelServicio() {
  return Number(readFileSync(join(dirPila, 'servicio.pid'), 'utf8').trim());
}

// Everything the server sends until it closes, and when it closed (ms after `desde`).
function hastaQueCierre(socket, desde) {
  return new Promise((resolver) => {
    const trozos = [];
    socket.on('data', (d) => trozos.push(d));
    socket.on('error', () => {});
    socket.once('close', () => resolver({ texto: Buffer.concat(trozos).toString('latin1'), ms: Date.now() - desde }));
  });
}

describe('el frente', () => {
  test('60 conexiones que nunca terminan sus cabeceras no frenan a nadie y el frente las corta', async () => {
    const desde = Date.now();
    const lentas = await Promise.all(Array.from({ length: 60 }, () => conexion(7890)));
    const cierres = lentas.map((s) => hastaQueCierre(s, desde));
    // Each sends a request line and then one more header line every second, never the blank line.
    for (const s of lentas) s.write(`GET /sesiones HTTP/1.1\r\nHost: ${pila.host}\r\n`);
    let abierto = true;
    const goteo = (async () => {
      for (let i = 0; abierto && i < 30; i++) {
        await dormir(1000);
        for (const s of lentas) if (!s.destroyed) s.write(`X-Goteo-${i}: ${'a'.repeat(20)}\r\n`);
      }
    })();
    try {
      await dormir(1500);
      const inicio = process.hrtime.bigint();
      const respuesta = await conClave('/sesiones');
      const ms = Number(process.hrtime.bigint() - inicio) / 1e6;
      console.log(`# /sesiones con 60 conexiones lentas abiertas: ${respuesta.estado} en ${ms.toFixed(1)} ms`);
      assert.equal(respuesta.estado, 200, respuesta.cuerpo);
      assert.ok(ms < 2000, `/sesiones tardó ${ms.toFixed(0)} ms`);

      // The front drops them once the header timeout (5 s) has passed, whatever they keep sending.
      const cerradas = await Promise.all(cierres);
      const ultima = Math.max(...cerradas.map((c) => c.ms));
      console.log(`# la última conexión lenta, cerrada por el frente a los ${ultima} ms`);
      assert.ok(ultima < 10000, `una conexión lenta siguió abierta ${ultima} ms`);
      for (const { texto } of cerradas) assert.doesNotMatch(texto, /^HTTP\/1\.1 200/, 'una conexión lenta recibió una respuesta');
    } finally {
      abierto = false;
      for (const s of lentas) s.destroy();
      await goteo;
    }
  });

  test('un cuerpo de 300 MB se rechaza sin que llegue al servicio ni crezca su memoria', async () => {
    const pid = pidDelServicio();
    const casos = [
      { nombre: 'troceado', cabecera: 'Transfer-Encoding: chunked' },
      { nombre: 'con Content-Length', cabecera: `Content-Length: ${300 * 1024 * 1024}` },
    ];
    for (const caso of casos) {
      const antes = memoriaResidenteKiB(pid);
      const socket = await conexion(7890);
      const cierre = hastaQueCierre(socket, Date.now());
      socket.write(
        `POST /token?nombre=Ana HTTP/1.1\r\nHost: ${pila.host}\r\nAuthorization: Bearer ${pila.clave}\r\n` +
          `${caso.cabecera}\r\nContent-Type: application/octet-stream\r\n\r\n`,
      );
      const trozo = Buffer.alloc(1024 * 1024, 0x61);
      const marco = caso.nombre === 'troceado' ? [Buffer.from(`${trozo.length.toString(16)}\r\n`), trozo, Buffer.from('\r\n')] : [trozo];
      let enviados = 0;
      // Sent as fast as the front takes it, until it answers or closes.
      let cerrado = false;
      socket.once('close', () => (cerrado = true));
      socket.once('data', () => (cerrado = true));
      while (!cerrado && enviados < 300 * 1024 * 1024) {
        for (const parte of marco) {
          if (!socket.write(parte)) await Promise.race([new Promise((r) => socket.once('drain', r)), cierre]);
        }
        enviados += trozo.length;
      }
      if (!cerrado && caso.nombre === 'troceado') socket.write('0\r\n\r\n');
      const { texto } = await Promise.race([cierre, dormir(60000, undefined, { ref: false }).then(() => ({ texto: '(sin cierre en 60 s)' }))]);
      socket.destroy();
      const despues = memoriaResidenteKiB(pid);
      console.log(
        `# cuerpo ${caso.nombre}: ${(enviados / 1048576).toFixed(0)} MiB enviados; respuesta «${texto.split('\r\n')[0]}»; ` +
          `memoria residente del servicio ${antes} kB antes, ${despues} kB después`,
      );
      assert.match(texto, /^HTTP\/1\.1 413 /, `${caso.nombre}: no fue rechazado por su tamaño`);
      assert.ok(despues - antes < 2048, `${caso.nombre}: el servicio creció ${despues - antes} kB`);
    }
    const respuesta = await conClave('/sesiones');
    assert.equal(respuesta.estado, 200, 'el servicio dejó de responder tras los cuerpos grandes');
  });

  test('cabeceras de 10 kB se rechazan en los dos puertos; las de una petición normal pasan', async () => {
    const relleno = 'x'.repeat(1000);
    const casos = [
      { que: 'diez cabeceras de 1 kB', cabeceras: Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`x-relleno-${i}`, relleno])) },
      { que: 'una cabecera de 10 kB', cabeceras: { 'x-relleno': 'x'.repeat(10 * 1024) } },
    ];
    for (const puerto of [7890, 7880]) {
      for (const { que, cabeceras } of casos) {
        const r = await pedirConClave(`https://${pila.host}:${puerto}/sesiones`, {
          clave: pila.clave, certificado: pila.certificado, cabeceras,
        });
        assert.ok([400, 494].includes(r.estado), `${puerto}, ${que}: ${r.estado}`);
      }
    }

    // A join as the app makes it: its token in the URL, through both sides of the front.
    const token = await conClave('/token?nombre=Ana', { cabeceras: { origin: 'moltrex://localhost', 'x-relleno': relleno } });
    assert.equal(token.estado, 200, token.cuerpo);
    const { token: jwt, url } = JSON.parse(token.cuerpo);
    assert.equal(url, pila.livekit);
    const validacion = await pedirConClave(
      `https://${pila.host}:7880/rtc/validate?access_token=${encodeURIComponent(jwt)}`,
      { certificado: pila.certificado, cabeceras: { 'x-relleno': relleno } },
    );
    assert.equal(validacion.estado, 200, validacion.cuerpo);
  });

  test('LiveKit por el frente: la señalización sube a WebSocket sobre TLS', async () => {
    const token = JSON.parse((await conClave('/token?nombre=Bea')).cuerpo).token;
    const socket = await conexion(7880);
    const respuesta = hastaQueCierre(socket, Date.now());
    socket.write(
      `GET /rtc?access_token=${encodeURIComponent(token)}&protocol=15 HTTP/1.1\r\nHost: ${pila.host}:7880\r\n` +
        'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
        `Sec-WebSocket-Key: ${Buffer.from('moltrex-frente-1').toString('base64')}\r\n\r\n`,
    );
    await dormir(1500);
    socket.destroy();
    const { texto } = await respuesta;
    assert.match(texto, /^HTTP\/1\.1 101 /, texto.slice(0, 200));
  });

  test('el límite de peticiones por dirección: holgado para la app y las pruebas, firme ante una ráfaga', async () => {
    // A burst as a page's start and a few suites make it, at 8 at a time: all of it passes.
    const tanda = async (n) => {
      const estados = [];
      for (let i = 0; i < n; i += 8) {
        const respuestas = await Promise.all(Array.from({ length: Math.min(8, n - i) }, () =>
          conClave('/sesiones', { cabeceras: { origin: 'moltrex://localhost' } })));
        estados.push(...respuestas);
      }
      return estados;
    };
    const holgada = await tanda(100);
    assert.deepEqual([...new Set(holgada.map((r) => r.estado))], [200]);

    // Hundreds more at once: the front turns the excess away itself, in words the page shows.
    const rafaga = await tanda(400);
    const rechazadas = rafaga.filter((r) => r.estado !== 200);
    console.log(`# ráfaga de 400 tras 100: ${rafaga.length - rechazadas.length} atendidas, ${rechazadas.length} rechazadas por el frente`);
    assert.ok(rechazadas.length > 0, 'ninguna petición de la ráfaga fue rechazada');
    for (const r of rechazadas) {
      assert.equal(r.estado, 503);
      assert.equal(r.cuerpo, 'Demasiadas peticiones seguidas: espera un momento y vuelve a probar.');
      assert.equal(r.cabeceras['access-control-allow-origin'], 'moltrex://localhost');
      assert.equal(r.cabeceras['retry-after'], '5');
      assert.equal(r.cabeceras['cache-control'], 'no-store');
    }
    // And lets the address in again a few seconds later.
    await dormir(5000);
    assert.equal((await conClave('/sesiones')).estado, 200);
  });

  test('la dirección que el servicio cuenta es la que ve el frente, diga lo que diga X-Real-IP', async () => {
    // A service and a front of their own that share a secret (the failures counted here must not
    // lock the stack's service for this address), with the stack's LiveKit and keys.
    const secreto = secretoDelFrente();
    const servicio = await lanzarServicio(['--claves-archivo', join(dirPila, 'claves'),
      '--livekit-api', 'http://127.0.0.1:7780', '--livekit-url', 'wss://127.0.0.1:7880'], { direccion: '127.0.0.1', secreto });
    let frente;
    try {
      frente = await lanzarFrente({
        livekit: '127.0.0.1:7780', servicio: servicio.direccion,
        puertoLivekit: await puertoLibre(), puertoServicio: await puertoLibre(), secreto: secreto.archivo,
      });
      // Each failure claims another address (and a secret of its own); the front replaces the
      // claims with 127.0.0.1 and its own secret, so they all count against one address.
      const pedir = (clave, i) => pedirConClave(`${frente.servicio}/sesiones`, {
        clave, certificado: frente.certificado,
        cabeceras: { 'x-real-ip': `203.0.113.${i}`, 'x-forwarded-for': `198.51.100.${i}`, 'x-moltrex-frente': 'A'.repeat(43) },
      });
      for (let i = 1; i <= 10; i++) assert.equal((await pedir('A'.repeat(43), i)).estado, 401);
      const tras = await pedir('B'.repeat(43), 11);
      assert.equal(tras.estado, 429, tras.cuerpo);
      assert.match(tras.cabeceras['retry-after'] ?? '', /^\d+$/);
      // A key of the group from that same address still passes.
      assert.equal((await pedir(pila.clave, 12)).estado, 200);
    } finally {
      await frente?.parar();
      await servicio.parar();
      secreto.borrar();
    }
  });

  test('de LiveKit, el frente solo deja pasar su señalización: ni su API de salas ni nada más', async () => {
    const { clave, secreto } = credenciales();
    const ahora = Math.floor(Date.now() / 1000);
    const admin = firmarJwt({ iss: clave, nbf: ahora - 5, exp: ahora + 60, video: { roomList: true, roomAdmin: true } }, secreto);
    const aLiveKit = (ruta, opciones = {}) => pedirConClave(`https://${pila.host}:7880${ruta}`, { certificado: pila.certificado, ...opciones });
    for (const ruta of ['/twirp/livekit.RoomService/ListRooms', '/twirp/livekit.RoomService/RemoveParticipant']) {
      const r = await aLiveKit(ruta, {
        metodo: 'POST', cabeceras: { authorization: `Bearer ${admin}`, 'content-type': 'application/json' }, cuerpo: '{}',
      });
      assert.equal(r.estado, 404, `${ruta}: ${r.estado} ${r.cuerpo}`);
    }
    for (const ruta of ['/debug/rooms', '/agent', '/rtcx', '/whip/v1']) assert.equal((await aLiveKit(ruta)).estado, 404, ruta);
    // LiveKit's own readiness answer and the signalling the app uses still go through.
    assert.equal((await aLiveKit('/')).cuerpo, 'OK');
    const { token } = JSON.parse((await conClave('/token?nombre=Teo')).cuerpo);
    assert.equal((await aLiveKit(`/rtc/validate?access_token=${encodeURIComponent(token)}`)).estado, 200);
    // Only the tokens the service would stand by: not one it never sealed, whoever signed it.
    const ajeno = firmarJwt({ ...leerJwt(token).reclamos, sub: 'p-intruso' }, secreto);
    assert.equal((await aLiveKit(`/rtc/validate?access_token=${encodeURIComponent(ajeno)}`)).estado, 401);
    assert.equal((await aLiveKit(`/rtc/validate?access_token=${encodeURIComponent(token)}`, { metodo: 'POST' })).estado, 403);
  });

  test('nada sin TLS 1.2 o más: ni http en claro ni TLS 1.1', async () => {
    const claro = await fetch(`http://${pila.host}:7890/sesiones`);
    assert.equal(claro.status, 400);
    for (const puerto of [7880, 7890]) {
      await assert.rejects(
        new Promise((resolver, rechazar) => {
          const opciones = { host: pila.host, port: puerto, ca: pila.certificado, minVersion: 'TLSv1', maxVersion: 'TLSv1.1', ciphers: 'DEFAULT@SECLEVEL=0' };
          const s = connect(opciones, () => resolver(s.getProtocol()));
          s.once('error', rechazar);
        }),
        `${puerto} aceptó TLS 1.1`,
      );
    }
  });
});
