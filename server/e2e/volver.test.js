// Coming back to a channel, against a real LiveKit behind a real front: after LiveKit restarts it
// has forgotten every room, and tokens only join; /token with sala and volver opens the member's
// channel again under its name and lets them in under the identity they had. After a network
// blip their old session may still be in the room under their name: with volver that is not a
// name taken, and LiveKit replaces the old session. Nobody comes back under an identity of
// another key. This file runs a LiveKit of its own on 127.0.0.11, so that killing it touches
// nobody else, and a service behind a front of its own leading to it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';

import { asegurarPila, hasta, leerJwt } from '../../tests/comun/ayudas.mjs';
import { claveNueva } from '../../tests/comun/claves.mjs';
import { apiDeSalas, lanzarLiveKit } from '../../tests/comun/livekit.mjs';
import { conectar, liberarRtc } from '../../tests/comun/participantes.mjs';
import { lanzarServicioConFrente, pedir, pedirToken } from '../../tests/comun/servicio.mjs';

const SALA_CERRADA = 'Ese canal ya no está abierto.';
const NOMBRE_REPETIDO = 'Ya hay alguien con ese nombre en el canal: elige otro.';
const AJENA = 'Esa identidad no es de tu invitación.';

let livekit;
let instancia;
before(async () => {
  asegurarPila();
  livekit = await lanzarLiveKit({ direccion: '127.0.0.11', puertoUdp: 7985 });
  instancia = await lanzarServicioConFrente(['--livekit-api', livekit.http], {
    livekit: livekit.direccion,
    claves: { grupo: claveNueva(), beto: claveNueva() },
  });
});
after(async () => {
  await instancia?.parar();
  await livekit?.cerrar();
  await liberarRtc();
});

const suLiveKit = () => ({ servidor: { livekitApi: livekit.http } });
const salasAbiertas = async () => ((await apiDeSalas('ListRooms', {}, suLiveKit())).rooms ?? []).map((r) => r.name);
const identidadesEn = async (sala) =>
  ((await apiDeSalas('ListParticipants', { room: sala }, suLiveKit())).participants ?? []).map((p) => p.identity).sort();

describe('volver a un canal', () => {
  test('tras reiniciarse LiveKit, y con la sesión vieja aún dentro, bajo la misma identidad', { timeout: 120_000 }, async () => {
    const deAna = instancia.destino;
    const deBeto = { ...instancia.destino, clave: instancia.etiquetadas.beto };
    const abiertas = [];
    try {
      const primera = await pedirToken('nombre=Ana', { destino: deAna });
      const { sala } = primera;
      const identidad = leerJwt(primera.token).reclamos.sub;
      const antes = await conectar(primera);
      abiertas.push(antes);
      assert.equal(antes.localParticipant.identity, identidad);

      // LiveKit goes down at once and comes back with no rooms; the app drops its connection.
      await livekit.matar();
      await antes.disconnect();
      await livekit.arrancar();
      assert.deepEqual(await salasAbiertas(), []);

      // Neither the old token nor a plain request brings the channel back.
      await assert.rejects(conectar(primera), undefined, 'el token de antes');
      const sinVolver = await pedir(`/token?nombre=Ana&sala=${sala}`, { destino: deAna });
      assert.deepEqual([sinVolver.estado, sinVolver.cuerpo], [404, SALA_CERRADA]);

      // Another key cannot come back as Ana, and opens nothing trying.
      const ajena = await pedir(`/token?nombre=Beto&sala=${sala}&volver=${identidad}`, { destino: deBeto });
      assert.deepEqual([ajena.estado, ajena.cuerpo], [403, AJENA]);
      assert.deepEqual(await salasAbiertas(), []);

      // Ana's key opens the same channel again and she is in it under the same identity.
      const vuelta = await pedirToken(`nombre=Ana&sala=${sala}&volver=${identidad}`, { destino: deAna });
      assert.equal(vuelta.sala, sala);
      assert.equal(vuelta.url, instancia.frente.livekit);
      const reclamos = leerJwt(vuelta.token).reclamos;
      assert.equal(reclamos.sub, identidad);
      assert.equal(reclamos.exp - reclamos.nbf, 600);
      const despues = await conectar(vuelta);
      abiertas.push(despues);
      assert.equal(despues.name, sala);
      assert.equal(despues.localParticipant.identity, identidad);
      assert.equal(despues.localParticipant.name, 'Ana');
      assert.deepEqual(await salasAbiertas(), [sala]);
      // Listed as any channel, with Ana as its host.
      await hasta(async () => {
        const r = await pedir('/sesiones', { destino: deAna });
        return r.estado === 200 && isDeepStrictEqual(JSON.parse(r.cuerpo), [{ sala, anfitrion: 'Ana', personas: ['Ana'] }]);
      }, { que: 'el canal de nuevo en /sesiones' });

      // Beto joins as anyone does; with Ana's identity he still cannot, and nothing changes.
      const deBetoEnSala = await pedirToken(`nombre=Beto&sala=${sala}`, { destino: deBeto });
      const beto = await conectar(deBetoEnSala);
      abiertas.push(beto);
      const identidadDeBeto = leerJwt(deBetoEnSala.token).reclamos.sub;
      const ajenaDentro = await pedir(`/token?nombre=Ana&sala=${sala}&volver=${identidad}`, { destino: deBeto });
      assert.deepEqual([ajenaDentro.estado, ajenaDentro.cuerpo], [403, AJENA]);
      assert.deepEqual(await identidadesEn(sala), [identidad, identidadDeBeto].sort());

      // A blip Ana's app noticed and LiveKit did not: her session is still in the room.
      for (const [caso, consulta, destino] of [
        ['sin su identidad', `nombre=Ana&sala=${sala}`, deAna],
        ['el nombre de otro', `nombre=Beto&sala=${sala}&volver=${identidad}`, deAna],
      ]) {
        const r = await pedir(`/token?${consulta}`, { destino });
        assert.deepEqual([r.estado, r.cuerpo], [409, NOMBRE_REPETIDO], caso);
      }
      const otraVez = await pedirToken(`nombre=Ana&sala=${sala}&volver=${identidad}`, { destino: deAna });
      assert.equal(otraVez.sala, sala);
      assert.equal(leerJwt(otraVez.token).reclamos.sub, identidad);
      const segunda = await conectar(otraVez);
      abiertas.push(segunda);
      // LiveKit puts the old session out for the new one of the same identity.
      await hasta(() => !despues.isConnected, { que: 'que la sesión vieja salga' });
      assert.equal(segunda.isConnected, true);
      assert.deepEqual(await identidadesEn(sala), [identidad, identidadDeBeto].sort());
      await hasta(() => [...beto.remoteParticipants.values()].map((p) => p.identity).join() === identidad, {
        que: 'que Beto vea a Ana una vez',
      });
    } finally {
      for (const s of abiertas) await s.disconnect();
    }
  });
});
