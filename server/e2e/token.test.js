// A token from /token against the real LiveKit server: it admits a participant, and tokens
// that are not exactly what the service signed are refused.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  asegurarPila, conectar, credenciales, firmarJwt, leerJwt, liberarRtc, pedirToken,
  validarEnLiveKit,
} from './comun.js';

before(asegurarPila);
after(() => liberarRtc());

describe('token de sala', () => {
  test('admite a un participante real con su nombre', async () => {
    const respuesta = await pedirToken('nombre=Pe%C3%B1a+2');
    assert.match(respuesta.sala, /^sala-[0-9a-z]{6}$/);
    assert.equal(respuesta.url, 'ws://127.0.0.1:7880');
    const sala = await conectar(respuesta);
    try {
      assert.equal(sala.name, respuesta.sala);
      assert.equal(sala.localParticipant.name, 'Peña 2');
      assert.equal(sala.localParticipant.identity, leerJwt(respuesta.token).reclamos.sub);
    } finally {
      await sala.disconnect();
    }
  });

  test('LiveKit rechaza los tokens alterados, caducados o de otra sala', async () => {
    const { secreto } = credenciales();
    const { token } = await pedirToken('nombre=Ana');
    const { reclamos } = leerJwt(token);
    const [cabecera, cuerpo, firma] = token.split('.');
    const ahora = Math.floor(Date.now() / 1000);
    const otraFirma = (firma[0] === 'A' ? 'B' : 'A') + firma.slice(1);
    const otraSala = `sala-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;

    const casos = [
      { caso: 'el token tal cual', token, aceptado: true },
      { caso: 'firma alterada', token: `${cabecera}.${cuerpo}.${otraFirma}` },
      {
        caso: 'reclamos alterados con la firma original',
        token: `${cabecera}.${Buffer.from(JSON.stringify({ ...reclamos, name: 'Eva' })).toString('base64url')}.${firma}`,
      },
      { caso: 'firmado con otro secreto', token: firmarJwt(reclamos, `${secreto}-otro`) },
      { caso: 'caducado', token: firmarJwt({ ...reclamos, nbf: ahora - 7200, exp: ahora - 3600 }, secreto) },
      {
        caso: 'bien firmado para una sala que no está abierta',
        token: firmarJwt({ ...reclamos, video: { ...reclamos.video, room: otraSala } }, secreto),
      },
    ];
    for (const c of casos) {
      const r = await validarEnLiveKit(c.token);
      if (c.aceptado) {
        assert.equal(r.estado, 200, `${c.caso}: ${r.cuerpo}`);
      } else {
        assert.ok(r.estado === 401 || r.estado === 404, `${c.caso}: ${r.estado} ${r.cuerpo}`);
      }
    }
  });

  test('un token caducado tampoco conecta', async () => {
    const { secreto } = credenciales();
    const respuesta = await pedirToken('nombre=Ana');
    const { reclamos } = leerJwt(respuesta.token);
    const ahora = Math.floor(Date.now() / 1000);
    const caducado = firmarJwt({ ...reclamos, nbf: ahora - 7200, exp: ahora - 3600 }, secreto);
    await assert.rejects(conectar({ ...respuesta, token: caducado }));
  });
});
