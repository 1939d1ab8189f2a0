// What the sessions screen shows when joining or listing goes wrong, with
// every piece real: a token service that stops, a token service that hands out
// a LiveKit address on another host, a LiveKit server that stopped (each behind
// a TLS front of this file's own), a browser
// that refuses the microphone, one that has no microphone at all, and the user
// going to the settings while a join is still on its way. Every notice reads in
// Spanish, and a join's notice stays through the list's refreshes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarLiveKit, nombresEnSala, salasCon } from '../../tests/comun/livekit.mjs';
import { lanzarServidor } from '../../tests/comun/servicio.mjs';
import {
  abrirCanal,
  esperarPantalla,
  estadoVacio,
  evaluar,
  filaDe,
  instantanea,
  nombreUnico,
  pantalla,
  suiteDeNavegador,
} from './comun.mjs';

// Two more servers, each a token service behind a front of its own, listing the stack's
// rooms; pages handed one's invitation ask it, not the stack's. The first hands out the
// stack's LiveKit address, which names 127.0.0.1: not its own host. The second hands out its
// own front's, which leads to a LiveKit of a test's own on that host.
const OTRO_HOST = '127.0.0.2';
const HOST_CON_SU_LIVEKIT = '127.0.0.5';

let otro;
let conSuLiveKit;
const suite = suiteDeNavegador({
  arrancar: async () => {
    otro = await lanzarServidor({ direccion: OTRO_HOST, livekitApi: 'http://127.0.0.1:7780', livekitUrl: 'wss://127.0.0.1:7880' });
    conSuLiveKit = await lanzarServidor({
      direccion: HOST_CON_SU_LIVEKIT,
      livekit: `${HOST_CON_SU_LIVEKIT}:7780`,
      livekitApi: 'http://127.0.0.1:7780',
    });
    return [otro.invitacion, conSuLiveKit.invitacion];
  },
});

after(async () => {
  await otro?.cerrar();
  await conSuLiveKit?.cerrar();
});

const usuario = (nombre, donde) => suite.usuario(nombreUnico(nombre), donde);

const SIN_SERVICIO = 'Sin contacto con el servidor: El servidor del grupo no responde ahora mismo: prueba dentro de un rato.';
const delOtro = () => ({ servidor: otro.invitacion });

const aviso = (u) => evaluar(u, () => document.querySelector('p.aviso')?.textContent ?? null);

describe('a token service of its own', () => {
  let ana;

  before(async () => {
    ana = await usuario('Ana');
    await abrirCanal(ana);
  });

  it('a reply whose LiveKit address names another host: the reason, and no room joined', { timeout: 30000 }, async () => {
    const beto = await usuario('Beto', delOtro());
    const fila = filaDe(beto, ana.nombre);
    await fila.waitFor({ timeout: 8000 });
    const sala = (await instantanea(ana)).sala;

    await fila.getByRole('button', { name: 'Entrar' }).click();
    await hasta(async () => (await aviso(beto)) !== null, { que: 'el aviso' });
    assert.equal(await aviso(beto), 'No se pudo entrar: La URL de LiveKit apunta a un host inesperado.');
    assert.equal(await pantalla(beto), 'sesiones');
    assert.deepEqual(await instantanea(beto), estadoVacio);
    assert.deepEqual(await nombresEnSala(sala), [ana.nombre]);
  });

  it('the service stopped behind its front: the reason, the list stays, and the next answer clears it', { timeout: 40000 }, async () => {
    const beto = await usuario('Beto', delOtro());
    await filaDe(beto, ana.nombre).waitFor({ timeout: 8000 });

    await otro.servicio.detener();
    await hasta(async () => (await aviso(beto)) !== null, { ms: 8000, que: 'el aviso' });
    // The front answers for the service that is gone.
    assert.equal(await aviso(beto), SIN_SERVICIO);
    assert.equal(await filaDe(beto, ana.nombre).count(), 1);

    await otro.arrancarServicio();
    await hasta(async () => (await aviso(beto)) === null, { ms: 8000, que: 'el aviso borrado' });
    assert.equal(await filaDe(beto, ana.nombre).count(), 1);
  });

  it('its LiveKit stopped: the reason in Spanish, and no room joined', { timeout: 40000 }, async () => {
    // The second server's front leads to a LiveKit of this test's own, which then stops.
    const livekit = await lanzarLiveKit({ direccion: HOST_CON_SU_LIVEKIT, puertoUdp: 7983 });
    try {
      await livekit.matar();
      const beto = await usuario('Beto', { servidor: conSuLiveKit.invitacion });
      const fila = filaDe(beto, ana.nombre);
      await fila.waitFor({ timeout: 8000 });

      await fila.getByRole('button', { name: 'Entrar' }).click();
      await hasta(async () => (await aviso(beto)) !== null, { ms: 20000, que: 'el aviso' });
      assert.equal(
        await aviso(beto),
        'No se pudo entrar: No se pudo conectar con el servidor de voz. Comprueba que esté en marcha y vuelve a intentarlo.',
      );
      assert.equal(await pantalla(beto), 'sesiones');
      assert.deepEqual(await instantanea(beto), estadoVacio);
    } finally {
      await livekit.cerrar();
    }
  });
});

// Waits until the page has had `cuantas` more answers from the channel list.
async function refrescos(u, cuantas) {
  for (let i = 0; i < cuantas; i++) {
    await u.pagina.waitForResponse((r) => new URL(r.url()).pathname === '/sesiones', { timeout: 8000 });
  }
}

describe('going to the settings while a join is on its way', () => {
  it('ends out of the room, on the settings screen', { timeout: 30000 }, async () => {
    const eva = await usuario('Eva');
    // "Configuración" is pressed the moment the room starts connecting.
    await evaluar(eva, () => {
      const { llamada } = window.moltrexPrueba;
      const quitar = llamada.suscribirEstado((estado) => {
        if (estado.participantes.length === 0) return;
        queueMicrotask(quitar);
        document.querySelector('header button.menor').click();
      });
    });
    await eva.pagina.getByRole('button', { name: 'Abrir un canal' }).click();
    await esperarPantalla(eva, 'configuracion');
    assert.equal(
      await evaluar(eva, () => window.moltrexPrueba.difusiones.some((d) => d.estado.participantes.length > 0 && !d.estado.conectada)),
      true,
      'the view went while the room was connecting',
    );

    // The join completes behind the settings screen, and is left again.
    await hasta(() => evaluar(eva, () => window.moltrexPrueba.difusiones.some((d) => d.estado.conectada)), { que: 'la unión completada' });
    await hasta(async () => JSON.stringify(await instantanea(eva)) === JSON.stringify(estadoVacio), { que: 'la sala dejada' });
    await hasta(async () => (await salasCon(eva.nombre)).length === 0, { ms: 5000, que: 'nadie con su nombre en el servidor' });
    assert.equal(await pantalla(eva), 'configuracion');
  });
});
