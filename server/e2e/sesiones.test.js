// /sesiones against real participants in the real LiveKit server.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { conectar, liberarRtc } from '../../tests/comun/participantes.mjs';
import { pedir, pedirToken } from '../../tests/comun/servicio.mjs';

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

  test('un nombre que ya está en el canal no entra otra vez, ni en mayúsculas ni a lo ancho; libre cuando se va', async () => {
    const primera = await pedirToken('nombre=Ana');
    const a = await conectar(primera);
    try {
      await hasta(async () => (await sesion(primera.sala))?.personas.length === 1, { que: 'que aparezca Ana' });
      for (const nombre of ['Ana', '+ANA', '%EF%BC%A1na']) {
        const r = await pedir(`/token?nombre=${nombre}&sala=${primera.sala}`);
        assert.equal(r.estado, 409, `${nombre}: ${r.cuerpo}`);
        assert.equal(r.cuerpo, 'Ya hay alguien con ese nombre en el canal: elige otro.');
      }
      const otra = await conectar(await pedirToken(`nombre=Ana+2&sala=${primera.sala}`));
      await hasta(() => a.remoteParticipants.size === 1, { que: 'que Ana vea a Ana 2' });
      await otra.disconnect();
    } finally {
      await a.disconnect();
    }
    // Once she has left, the name is free again (while the channel stays open).
    const sala = new URLSearchParams({ sala: primera.sala }).toString();
    const b = await conectar(await hasta(async () => {
      const r = await pedir(`/token?nombre=Ana&${sala}`);
      return r.estado === 200 && JSON.parse(r.cuerpo);
    }, { que: 'que el nombre quede libre' }));
    await b.disconnect();
  });
});
