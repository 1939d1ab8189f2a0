// Joining without a microphone, through the stack's front: two browsers with no capture device
// join a third person's channel to listen, and a browser that refuses the microphone joins the
// same way and starts speaking once capture is allowed, without leaving the call.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta, microfonoDeArchivo, OTRA_VOZ, VOZ } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { abrirCanal, entrarEn, esperarEstado, evaluar, instantanea, nombreUnico, oyeA, suiteDeNavegador } from './comun.mjs';

// The speaking people speak with a voice (see `oyeA`); Mia, who speaks to Ana, with another
// than hers.
const suite = suiteDeNavegador();
const usuario = (nombre, donde) => suite.usuario(nombreUnico(nombre), donde);

const AVISO = 'Sin micrófono: escuchas, pero no te oyen.';
const avisoSinMicrofono = (u) => evaluar(u, () => document.querySelector('#sin-microfono')?.textContent.trim() ?? null);
const botonDeSilencio = (u) =>
  evaluar(u, () => {
    const boton = document.querySelector('.barra button');
    return { texto: boton.textContent.trim(), desactivado: boton.disabled };
  });

// Joins `u` to `anfitrion`'s channel from its sessions screen and waits for the call screen.
async function entrarSinMicrofono(u, anfitrion, cuantos) {
  await entrarEn(u, anfitrion, cuantos);
  await hasta(async () => (await avisoSinMicrofono(u))?.startsWith(AVISO), { que: `el aviso sin micrófono (${u.nombre})` });
}

describe('browsers with no microphone at all', () => {
  let sinDispositivos;

  before(async () => {
    // Capture is allowed, but there is no device to capture from.
    sinDispositivos = await lanzarChromium(ARGUMENTOS_DE_CHROMIUM.filter((x) => x !== '--use-fake-device-for-media-stream'));
  });

  after(async () => {
    await sinDispositivos?.close();
  });

  it("two join a third one's call to listen, read as muted, and hear the third", { timeout: 90000 }, async () => {
    const ana = await usuario('Ana', { nav: await suite.conVoz(VOZ) });
    await abrirCanal(ana);
    const leo = await usuario('Leo', { nav: sinDispositivos });
    const noa = await usuario('Noa', { nav: sinDispositivos });
    await entrarSinMicrofono(leo, ana.nombre, 2);
    await entrarSinMicrofono(noa, ana.nombre, 3);

    for (const u of [leo, noa]) {
      assert.deepEqual(await botonDeSilencio(u), { texto: 'Sin micrófono', desactivado: true });
      const propia = (await instantanea(u)).participantes.find((p) => p.esLocal);
      assert.equal(propia.microfonoActivo, false);
      await oyeA(u, ana.nombre);
    }
    // Ana sees them both muted.
    await esperarEstado(ana, (e) => e.participantes.filter((p) => !p.esLocal && !p.microfonoActivo).length === 2, {
      que: 'Leo y Noa mudos para Ana',
    });

    // The button still finds nothing, and says why.
    await leo.pagina.getByRole('button', { name: 'Usar el micrófono' }).click();
    await hasta(async () => (await avisoSinMicrofono(leo))?.includes('No hay ningún micrófono conectado.'), { que: 'el porqué' });
    assert.equal((await instantanea(leo)).conectada, true);
  });
});

describe('a browser that refuses the microphone', () => {
  let sinPermiso;

  before(async () => {
    // No fake permission prompt: with nothing granted, capture is refused.
    sinPermiso = await lanzarChromium([
      ...ARGUMENTOS_DE_CHROMIUM.filter((x) => x !== '--use-fake-ui-for-media-stream'),
      microfonoDeArchivo(OTRA_VOZ),
    ]);
  });

  after(async () => {
    await sinPermiso?.close();
  });

  it('joins to listen, and speaks once capture is allowed, in the same call', { timeout: 90000 }, async () => {
    const ana = await usuario('Ana', { nav: await suite.conVoz(VOZ) });
    const sala = await abrirCanal(ana);
    const mia = await usuario('Mia', { nav: sinPermiso });
    await entrarSinMicrofono(mia, ana.nombre, 2);
    await oyeA(mia, ana.nombre);

    await mia.contexto.grantPermissions(['microphone']);
    await mia.pagina.getByRole('button', { name: 'Usar el micrófono' }).click();
    await hasta(async () => (await avisoSinMicrofono(mia)) === null, { que: 'el micrófono en uso' });
    const boton = await botonDeSilencio(mia);
    assert.ok(boton.texto.startsWith('Silenciar') && !boton.desactivado, JSON.stringify(boton));
    const estado = await instantanea(mia);
    assert.equal(estado.sala, sala);
    assert.equal(estado.participantes.find((p) => p.esLocal).microfonoActivo, true);
    await oyeA(ana, mia.nombre);
  });
});
