// Revoking a person's key against the real LiveKit behind a real front: whoever joined with it is
// out of every call within seconds, through LiveKit's own API, and no token of theirs brings them
// back, neither one the service issued nor one LiveKit refreshed. Everyone else stays.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, credenciales, firmarJwt, hasta, leerJwt } from '../../tests/comun/ayudas.mjs';
import { claveNueva, resumen } from '../../tests/comun/claves.mjs';
import { pedirConClave } from '../../tests/comun/frente.mjs';
import { livekitHttp, validarEnLiveKit } from '../../tests/comun/livekit.mjs';
import { conectar, liberarRtc } from '../../tests/comun/participantes.mjs';
import { lanzarServicioConFrente, pedir, pedirToken } from '../../tests/comun/servicio.mjs';

before(asegurarPila);
after(() => liberarRtc());

// Identities LiveKit has in a room, asked straight on loopback with an admin token.
async function identidadesEn(sala) {
  const { clave, secreto } = credenciales();
  const ahora = Math.floor(Date.now() / 1000);
  const token = firmarJwt({ iss: clave, nbf: ahora - 5, exp: ahora + 60, video: { roomAdmin: true, room: sala } }, secreto);
  const r = await fetch(`${livekitHttp}/twirp/livekit.RoomService/ListParticipants`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify({ room: sala }),
  });
  if (!r.ok) throw new Error(`ListParticipants ${sala}: ${r.status} ${await r.text()}`);
  return ((await r.json()).participants ?? []).map((p) => p.identity);
}

describe('revocar una clave', () => {
  test('saca en segundos de todas sus llamadas a quien entró con ella, y ningún token suyo la devuelve', { timeout: 90_000 }, async () => {
    const ana = claveNueva();
    const beto = claveNueva();
    const instancia = await lanzarServicioConFrente([], { claves: { grupo: beto, ana } });
    const deAna = { ...instancia.destino, clave: ana };
    const salas = [];
    try {
      // Ana in a channel with Beto, and in one of her own from a second device.
      const suya = await pedirToken('nombre=Ana', { destino: deAna });
      const enLaDeAna = await conectar(suya);
      salas.push(enLaDeAna);
      const deBeto = await pedirToken(`nombre=Beto&sala=${suya.sala}`, { destino: instancia.destino });
      const betoDentro = await conectar(deBeto);
      salas.push(betoDentro);
      const otra = await pedirToken('nombre=Ana', { destino: deAna });
      salas.push(await conectar(otra));
      await hasta(() => betoDentro.remoteParticipants.size === 1, { que: 'que Beto vea a Ana' });
      const identidad = leerJwt(suya.token).reclamos.sub;
      const identidadOtra = leerJwt(otra.token).reclamos.sub;

      // What LiveKit hands a connected participant every 5 minutes: a token of its own making with
      // the same identity and grants, valid for 10 minutes.
      const ahora = Math.floor(Date.now() / 1000);
      const refrescado = firmarJwt({ ...leerJwt(suya.token).reclamos, nbf: ahora, exp: ahora + 600 }, credenciales().secreto);
      const validarPorElFrente = async (token) => (await pedirConClave(
        `https://127.0.0.1:${new URL(instancia.frente.livekit).port}/rtc/validate?access_token=${encodeURIComponent(token)}`,
        { certificado: instancia.frente.certificado })).estado;
      for (const token of [suya.token, refrescado]) assert.equal(await validarPorElFrente(token), 200, 'antes de revocar');

      // The keys file as configurar-servidor.sh --revocar leaves it.
      writeFileSync(instancia.claves.archivo, `grupo ${resumen(beto)}\n!ana ${resumen(ana)}\n`, { mode: 0o600 });
      const inicio = Date.now();
      await hasta(async () => {
        const [una, dos] = await Promise.all([identidadesEn(suya.sala), identidadesEn(otra.sala)]);
        return !una.includes(identidad) && !dos.includes(identidadOtra);
      }, { ms: 5000, cada: 100, que: 'que Ana salga de las dos llamadas' });
      const segundos = (Date.now() - inicio) / 1000;
      assert.ok(segundos < 5, `tardó ${segundos} s`);
      assert.match(instancia.registro(), /quitadas de las llamadas 2 personas con una clave revocada/);

      // Beto is still in his call; Ana does not come back by herself.
      await dormir(3000);
      assert.deepEqual(await identidadesEn(suya.sala), [leerJwt(deBeto.token).reclamos.sub]);
      assert.equal(betoDentro.isConnected, true);

      // LiveKit itself would still take both tokens; the front lets neither through.
      for (const [caso, token] of [['el token del servicio', suya.token], ['un token refrescado por LiveKit', refrescado]]) {
        assert.equal((await validarEnLiveKit(token)).estado, 200, `${caso}: LiveKit lo aceptaría`);
        assert.equal(await validarPorElFrente(token), 401, caso);
        await assert.rejects(conectar({ url: instancia.frente.livekit, token }), undefined, caso);
      }
      assert.deepEqual(await identidadesEn(suya.sala), [leerJwt(deBeto.token).reclamos.sub]);
      // Nor does her key get a new token; Beto's does, and its holder joins.
      assert.equal((await pedir(`/token?nombre=Ana&sala=${suya.sala}`, { destino: deAna })).estado, 401);
      salas.push(await conectar(await pedirToken(`nombre=Eva&sala=${suya.sala}`, { destino: instancia.destino })));
      await hasta(() => betoDentro.remoteParticipants.size === 1, { que: 'que Beto vea a Eva' });
    } finally {
      for (const sala of salas) await sala.disconnect();
      await instancia.parar();
    }
  });
});
