// A token from /token against the real LiveKit server: it admits a participant, tokens that are
// not exactly what the service signed are refused, and a call outlives the token it began with.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, credenciales, firmarJwt, hasta, leerJwt } from '../../tests/comun/ayudas.mjs';
import { validarEnLiveKit } from '../../tests/comun/livekit.mjs';
import { conectar, liberarRtc } from '../../tests/comun/participantes.mjs';
import { lanzarServicioConFrente, pedirToken } from '../../tests/comun/servicio.mjs';

before(asegurarPila);
after(() => liberarRtc());

describe('token de sala', () => {
  test('admite a un participante real con su nombre, por wss a través del frente', async () => {
    const respuesta = await pedirToken('nombre=Pe%C3%B1a+2');
    assert.match(respuesta.sala, /^sala-[0-9a-z]{6}$/);
    assert.equal(respuesta.url, 'wss://127.0.0.1:7880');
    // Minutes, not hours: LiveKit refreshes the token of whoever stays connected.
    const { reclamos } = leerJwt(respuesta.token);
    assert.equal(reclamos.exp - reclamos.nbf, 600);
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

  test('una llamada sigue más allá de la vida del token con que se entró', { timeout: 150_000 }, async () => {
    const vida = 10;
    const instancia = await lanzarServicioConFrente(['--vida-token', String(vida)]);
    const personas = [];
    try {
      const deLuz = await pedirToken('nombre=Luz', { destino: instancia.destino });
      const { reclamos } = leerJwt(deLuz.token);
      assert.equal(reclamos.exp - reclamos.nbf, vida);
      personas.push(await conectar(deLuz));
      personas.push(await conectar(await pedirToken(`nombre=Mar&sala=${deLuz.sala}`, { destino: instancia.destino })));
      const [luz, mar] = personas;
      await hasta(() => luz.remoteParticipants.size === 1 && mar.remoteParticipants.size === 1, { que: 'que se vean' });

      // Well past the end of both tokens, and of the minute LiveKit still takes a token after it.
      await dormir(Math.max(0, (reclamos.exp + 70) * 1000 - Date.now()));
      assert.equal(luz.isConnected, true, 'Luz sigue conectada');
      assert.equal(mar.isConnected, true, 'Mar sigue conectada');
      // Still in the same call: a text sent now arrives.
      const recibido = new Promise((resolver) => mar.on('dataReceived', (datos) => resolver(Buffer.from(datos).toString())));
      await luz.localParticipant.publishData(new TextEncoder().encode('sigo aquí'), { reliable: true });
      assert.equal(await Promise.race([recibido, dormir(10_000).then(() => 'nada')]), 'sigo aquí');
      // The old token no longer admits anyone new; a fresh one does.
      await assert.rejects(conectar(deLuz));
      personas.push(await conectar(await pedirToken(`nombre=Sol&sala=${deLuz.sala}`, { destino: instancia.destino })));
      await hasta(() => luz.remoteParticipants.size === 2, { que: 'que Luz vea a Sol' });
    } finally {
      for (const p of personas) await p.disconnect();
      await instancia.parar();
    }
  });
});
