// What the service answers to bad requests (through the front, with the key), to a LiveKit that is
// down, to foreign origins, to bodies, and how it stops. What the front does in the service's
// stead (heads and bodies it cuts or refuses, bursts of connections) is tests/frente/servicio.test.mjs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { before, describe, test } from 'node:test';

import { asegurarPila, binarioServicio, credenciales, dirPila, puertoLibre } from '../../tests/comun/ayudas.mjs';
import { claveNueva } from '../../tests/comun/claves.mjs';
import { iniciarServicio, lanzarServicio, laPila, pedir, pedirToken, servicioDirecto } from '../../tests/comun/servicio.mjs';

before(asegurarPila);

const texto = 'text/plain; charset=utf-8';

const servicioPid = () => Number(readFileSync(join(dirPila, 'servicio.pid'), 'utf8'));

describe('entradas incorrectas', () => {
  test('400 y 404 con una frase en castellano', async () => {
    const casos = [
      ['/token', 400, 'Falta el nombre.'],
      ['/token?sala=sala-abc123', 400, 'Falta el nombre.'],
      ['/token?nombre=', 400, 'Falta el nombre.'],
      ['/token?nombre=+%09+%E3%80%80', 400, 'Falta el nombre.'],
      [`/token?nombre=${'x'.repeat(25)}`, 400, 'El nombre no puede pasar de 24 caracteres.'],
      [`/token?nombre=${'%F0%9F%8E%AE'.repeat(12)}x`, 400, 'El nombre no puede pasar de 24 caracteres.'],
      ['/token?nombre=%FF', 400, 'El nombre no es texto válido.'],
      ['/token?nombre=Ana&sala=sala-ABC123', 400, 'Ese nombre de canal no es válido.'],
      ['/token?nombre=Ana&sala=../../etc', 400, 'Ese nombre de canal no es válido.'],
      ['/token?nombre=Ana&sala=sala-abc12', 400, 'Ese nombre de canal no es válido.'],
      ['/token?nombre=Ana&sala=sala-zz0000', 404, 'Ese canal ya no está abierto.'],
      ['/otra', 404, 'No existe esa dirección.'],
    ];
    for (const [ruta, estado, mensaje] of casos) {
      const r = await pedir(ruta);
      assert.equal(r.estado, estado, ruta);
      assert.equal(r.cuerpo, mensaje, ruta);
      assert.equal(r.cabeceras.get('content-type'), texto, ruta);
    }
  });

  test('24 unidades tras recortar sí valen', async () => {
    const r = await pedirToken(`nombre=+${'%F0%9F%8E%AE'.repeat(12)}+`);
    assert.match(r.sala, /^sala-[0-9a-z]{6}$/);
  });
});

// Sends `peticion` as it stands on a new connection and reads one answer: status, headers, body.
function pedirEnCrudo(peticion, base = servicioDirecto) {
  const { hostname, port } = new URL(base);
  return new Promise((resolver, rechazar) => {
    const socket = connect(Number(port), hostname);
    let recibido = Buffer.alloc(0);
    let respuesta;
    const leer = () => {
      const fin = recibido.indexOf('\r\n\r\n');
      if (fin < 0) return;
      const [linea, ...lineas] = recibido.subarray(0, fin).toString('latin1').split('\r\n');
      const cabeceras = new Map(lineas.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
      const largo = Number(cabeceras.get('content-length') ?? 0);
      if (recibido.length < fin + 4 + largo) return;
      respuesta ??= {
        estado: Number(linea.split(' ')[1]),
        cabeceras,
        cuerpo: recibido.subarray(fin + 4, fin + 4 + largo).toString('utf8'),
      };
    };
    socket.on('data', (d) => {
      recibido = Buffer.concat([recibido, d]);
      leer();
    });
    socket.on('error', rechazar);
    socket.on('close', () => (respuesta ? resolver(respuesta) : rechazar(new Error(`sin respuesta: ${recibido}`))));
    // An answer on a connection left open is taken after a while.
    socket.setTimeout(3000, () => socket.destroy());
    socket.write(peticion);
  });
}

describe('errores de la propia biblioteca HTTP', () => {
  // Straight to the stack's service: the front answers these itself (with the Origin it has read,
  // and closing the connection). The service holds on its own too: its own sentence, and the
  // client told to close. It names an allowed Origin only where its library read the Origin
  // before giving up (the raw head is not part of the library's public interface).
  test('una frase en castellano, el permiso CORS si se llegó a leer el Origin, y que se cierre la conexión', async () => {
    const largo = 'x'.repeat(9000);
    const casos = [
      // A request line over the library's limit: the client's fault, not an internal error.
      [`GET /token?nombre=${largo} HTTP/1.1\r\nHost: a\r\nOrigin: ORIGEN\r\n\r\n`, 414, 'La petición es demasiado larga.', false],
      [`GET /sesiones?${largo} HTTP/1.1\r\nOrigin: ORIGEN\r\nHost: a\r\n\r\n`, 414, 'La petición es demasiado larga.', false],
      ['BREW /sesiones HTTP/1.1\r\nHost: a\r\nOrigin: ORIGEN\r\n\r\n', 400, 'La petición no es válida.', false],
      ['GET /sesiones\r\nOrigin: ORIGEN\r\n\r\n', 400, 'La petición no es válida.', false],
      [`GET /sesiones HTTP/1.1\r\nOrigin: ORIGEN\r\nX-Larga: ${largo}\r\n\r\n`, 400, 'La petición no es válida.', true],
    ];
    for (const [plantilla, estado, frase, leido] of casos) {
      for (const [origen, permitido] of [['moltrex://localhost', true], ['https://ejemplo.com', false]]) {
        const peticion = plantilla.replace('ORIGEN', origen);
        const etiqueta = `${peticion.slice(0, 40)}… desde ${origen}`;
        const r = await pedirEnCrudo(peticion);
        assert.equal(r.estado, estado, etiqueta);
        assert.equal(r.cuerpo, frase, etiqueta);
        assert.equal(r.cabeceras.get('content-type'), texto, etiqueta);
        assert.equal(r.cabeceras.get('access-control-allow-origin'), permitido && leido ? origen : undefined, etiqueta);
        assert.equal(r.cabeceras.get('vary'), 'Origin', etiqueta);
        // What follows such a head on the connection cannot be trusted to be a request.
        assert.equal(r.cabeceras.get('connection'), 'close', etiqueta);
        assert.equal(r.cabeceras.get('keep-alive'), undefined, etiqueta);
      }
    }
    // The page's own way: fetch with a name of 9,000 characters (the front would refuse it itself).
    const r = await pedir(`/token?nombre=${largo}`, {
      destino: { base: servicioDirecto, clave: laPila().clave },
      cabeceras: { Origin: 'moltrex://localhost' },
    });
    assert.deepEqual([r.estado, r.cuerpo], [414, 'La petición es demasiado larga.']);
  });
});

describe('cuerpos', () => {
  // Straight to the stack's service: the front refuses these itself, and the service must hold
  // without it too.
  test('ningún cuerpo se lee: 413 sin leerlo si es largo o troceado, y el cliente debe cerrar la conexión', async () => {
    const residente = () => Number(readFileSync(`/proc/${servicioPid()}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);
    const antes = residente();
    const casos = [
      ['POST /token HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n' + 'x'.repeat(65536), 413,
        'La petición es demasiado grande.'],
      ['GET /sesiones HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhola\n\r\n0\r\n\r\n', 413,
        'La petición es demasiado grande.'],
      ['POST /token HTTP/1.1\r\nHost: a\r\nContent-Length: 300000000\r\n\r\n' + 'x'.repeat(65536), 413,
        'La petición es demasiado grande.'],
      ['GET /token HTTP/1.1\r\nHost: a\r\nContent-Length: 1025\r\n\r\n', 413, 'La petición es demasiado grande.'],
      // A short body the service does not read: what follows it is not to be taken for a request.
      // (From an address of its own, as a front would say it: this failure counts for nobody else.)
      ['GET /sesiones HTTP/1.1\r\nHost: a\r\nX-Real-IP: 192.0.2.9\r\nContent-Length: 30\r\n\r\nGET /sesiones HTTP/1.1\r\n\r\n', 401,
        'La invitación ya no vale: pide una nueva al grupo.'],
      ['POST /token HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nhola', 404, 'No existe esa dirección.'],
    ];
    for (const [peticion, estado, cuerpo] of casos) {
      const etiqueta = peticion.slice(0, 60);
      const r = await pedirEnCrudo(peticion);
      assert.deepEqual([r.estado, r.cuerpo], [estado, cuerpo], etiqueta);
      assert.equal(r.cabeceras.get('connection'), 'close', etiqueta);
      assert.equal(r.cabeceras.get('keep-alive'), undefined, etiqueta);
    }
    assert.ok(residente() < antes + 4096, `la memoria del servicio creció de ${antes} kB a ${residente()} kB`);
  });
});

describe('LiveKit caído', () => {
  test('502 en /token y /sesiones, y el servicio se cierra limpio', async () => {
    const muerto = await puertoLibre();
    const instancia = await lanzarServicio(['--livekit-api', `http://127.0.0.1:${muerto}`]);
    try {
      for (const ruta of ['/token?nombre=Ana', '/token?nombre=Ana&sala=sala-abc123', '/sesiones']) {
        const r = await pedir(ruta, { destino: instancia.destino });
        assert.equal(r.estado, 502, ruta);
        assert.equal(r.cuerpo, 'No se pudo contactar con el servidor de voz.', ruta);
      }
    } finally {
      instancia.proceso.kill('SIGTERM');
    }
    assert.deepEqual(await instancia.terminado, { codigo: 0, senal: null });
  });

  test('SIGINT también lo cierra limpio', async () => {
    const instancia = await lanzarServicio([]);
    instancia.proceso.kill('SIGINT');
    assert.deepEqual(await instancia.terminado, { codigo: 0, senal: null });
  });
});

describe('el bucle de escucha falla', () => {
  test('tras enlazar el puerto: un mensaje claro y estado 1, sin quedarse esperando', { timeout: 20000 }, async () => {
    // accept() fails in the service as the kernel makes it fail when it has no memory left.
    const falla = join(dirname(binarioServicio()), 'aceptar_falla.so');
    const { proceso, terminado, registro: leerRegistro } = iniciarServicio([], { puerto: await puertoLibre(), entorno: { LD_PRELOAD: falla } });
    const plazo = setTimeout(() => proceso.kill('SIGKILL'), 10000);
    const fin = await terminado;
    clearTimeout(plazo);
    const registro = leerRegistro();
    assert.deepEqual(fin, { codigo: 1, senal: null }, registro);
    assert.match(registro, /moltrex-servicio escuchando en 127\.0\.0\.1:\d+/);
    assert.match(registro, /moltrex-servicio: dejó de escuchar en 127\.0\.0\.1:\d+ \(falló la espera de conexiones\); se cierra/);
  });
});

describe('CORS', () => {
  test('sin --origenes, solo la página de la app; el origen de desarrollo, solo en la pila de desarrollo', async () => {
    const instancia = await lanzarServicio([]);
    try {
      for (const [origen, permitido] of [['moltrex://localhost', true], ['http://localhost:1420', false]]) {
        for (const ruta of ['/sesiones', '/token?nombre=']) {
          const r = await pedir(ruta, { destino: instancia.destino, cabeceras: { Origin: origen } });
          assert.equal(r.cabeceras.get('access-control-allow-origin'), permitido ? origen : null, `${ruta} desde ${origen}`);
        }
      }
    } finally {
      instancia.proceso.kill('SIGTERM');
      await instancia.terminado;
    }
  });

  test('en la pila de desarrollo, solo los orígenes permitidos pueden leer las respuestas, también las de error', async () => {
    const casos = [
      { origen: 'moltrex://localhost', permitido: true },
      { origen: 'http://localhost:1420', permitido: true },
      { origen: 'http://localhost:1421', permitido: false },
      { origen: 'https://ejemplo.com', permitido: false },
      { origen: 'null', permitido: false },
      { origen: undefined, permitido: false },
    ];
    for (const ruta of ['/sesiones', '/token?nombre=', '/token?nombre=Ana']) {
      for (const { origen, permitido } of casos) {
        const r = await pedir(ruta, { cabeceras: origen ? { Origin: origen } : {} });
        const etiqueta = `${ruta} desde ${origen}`;
        assert.equal(r.cabeceras.get('access-control-allow-origin'), permitido ? origen : null, etiqueta);
        assert.equal(r.cabeceras.get('access-control-expose-headers'), permitido ? 'Retry-After' : null, etiqueta);
        assert.equal(r.cabeceras.get('access-control-allow-credentials'), null, etiqueta);
        assert.equal(r.cabeceras.get('vary'), 'Origin', etiqueta);
      }
    }
  });
});

describe('registro', () => {
  test('ni el secreto ni las claves ni los tokens ni los nombres aparecen en el registro', async () => {
    const { token } = await pedirToken('nombre=NombreQueNoSeRegistra');
    const ajena = claveNueva();
    // From an address of its own: this failure counts for nobody else.
    const rechazo = await pedir('/sesiones', { clave: ajena, desde: '127.0.0.20' });
    assert.equal(rechazo.estado, 401);
    const registro = readFileSync(join(dirPila, 'servicio.log'), 'utf8');
    assert.ok(registro.includes('GET /token 200'), 'el registro tiene las peticiones');
    assert.ok(registro.includes('GET /sesiones 401'), 'y los rechazos');
    assert.ok(!registro.includes(credenciales().secreto), 'secreto');
    assert.ok(!registro.includes(laPila().clave), 'la clave del grupo');
    assert.ok(!registro.includes(ajena), 'una clave que no vale');
    assert.ok(!registro.includes(token.split('.')[2]), 'token');
    assert.ok(!registro.includes('NombreQueNoSeRegistra'), 'nombre');
  });
});
