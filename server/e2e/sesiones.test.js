// /sesiones against real participants in the real LiveKit server.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { asegurarPila, conectar, hasta, liberarRtc, pedir, pedirToken } from './comun.js';

before(asegurarPila);
after(() => liberarRtc());

async function sesion(sala) {
  const r = await pedir('/sesiones');
  assert.equal(r.estado, 200, r.cuerpo);
  return JSON.parse(r.cuerpo).find((s) => s.sala === sala);
}

describe('sesiones', () => {
  test('lista el canal con quien lo abrió y a todos sus presentes, y lo quita al vaciarse', async () => {
    const deLuz = await pedirToken('nombre=Luz');
    const luz = await conectar(deLuz);
    const deMar = await pedirToken(`nombre=Mar&sala=${deLuz.sala}`);
    const mar = await conectar(deMar);

    const listada = await hasta(async () => {
      const s = await sesion(deLuz.sala);
      return s?.personas.length === 2 && s;
    }, { que: 'que aparezcan los dos' });
    assert.deepEqual(listada, { sala: deLuz.sala, anfitrion: 'Luz', personas: ['Luz', 'Mar'] });

    // The opener leaves first: the channel keeps its host name while it stays open.
    await luz.disconnect();
    const sinLuz = await hasta(async () => {
      const s = await sesion(deLuz.sala);
      return s?.personas.length === 1 && s;
    }, { que: 'que se vaya Luz' });
    assert.deepEqual(sinLuz, { sala: deLuz.sala, anfitrion: 'Luz', personas: ['Mar'] });

    await mar.disconnect();
    await hasta(async () => (await sesion(deLuz.sala)) === undefined, { que: 'que desaparezca' });
  });

  test('dos personas con el mismo nombre siguen ambas dentro', async () => {
    const primera = await pedirToken('nombre=Ana');
    const a = await conectar(primera);
    const b = await conectar(await pedirToken(`nombre=Ana&sala=${primera.sala}`));
    try {
      const listada = await hasta(async () => {
        const s = await sesion(primera.sala);
        return s?.personas.length === 2 && s;
      }, { que: 'que aparezcan las dos' });
      assert.deepEqual(listada.personas, ['Ana', 'Ana']);
      await hasta(() => a.remoteParticipants.size === 1, { que: 'que cada una vea a la otra' });
    } finally {
      await a.disconnect();
      await b.disconnect();
    }
  });
});
