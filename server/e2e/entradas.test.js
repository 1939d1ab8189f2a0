// What the service answers to bad requests, to a LiveKit that is down, to foreign origins,
// and how it stops.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import {
  asegurarPila, credenciales, dirPila, lanzarServicio, pedir, pedirToken, puertoLibre,
} from './comun.js';

before(asegurarPila);

const texto = 'text/plain; charset=utf-8';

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

describe('LiveKit caído', () => {
  test('502 en /token y /sesiones, y el servicio se cierra limpio', async () => {
    const muerto = await puertoLibre();
    const instancia = await lanzarServicio(['--livekit-api', `http://127.0.0.1:${muerto}`]);
    try {
      for (const ruta of ['/token?nombre=Ana', '/token?nombre=Ana&sala=sala-abc123', '/sesiones']) {
        const r = await pedir(ruta, {}, instancia.base);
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

describe('CORS', () => {
  test('solo los orígenes permitidos pueden leer las respuestas, también las de error', async () => {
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
        const r = await pedir(ruta, origen ? { Origin: origen } : {});
        const etiqueta = `${ruta} desde ${origen}`;
        assert.equal(r.cabeceras.get('access-control-allow-origin'), permitido ? origen : null, etiqueta);
        assert.equal(r.cabeceras.get('access-control-allow-credentials'), null, etiqueta);
        assert.equal(r.cabeceras.get('vary'), 'Origin', etiqueta);
      }
    }
  });
});

describe('registro', () => {
  test('ni el secreto ni los tokens ni los nombres aparecen en el registro', async () => {
    const { token } = await pedirToken('nombre=NombreQueNoSeRegistra');
    const registro = readFileSync(join(dirPila, 'servicio.log'), 'utf8');
    assert.ok(registro.includes('GET /token 200'), 'el registro tiene las peticiones');
    assert.ok(!registro.includes(credenciales().secreto), 'secreto');
    assert.ok(!registro.includes(token.split('.')[2]), 'token');
    assert.ok(!registro.includes('NombreQueNoSeRegistra'), 'nombre');
  });
});
