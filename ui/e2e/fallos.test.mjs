// What the sessions screen shows when joining or listing goes wrong, with
// every piece real: a token service that stops, a token service that hands out
// a LiveKit address on another host, a browser that refuses the microphone,
// and the user going to the settings while a join is still on its way.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  abrirCanal,
  ARGUMENTOS_DE_CHROMIUM,
  esperarPantalla,
  evaluar,
  filaDe,
  hasta,
  instantanea,
  lanzarChromium,
  lanzarServicio,
  nombresEnSala,
  nombreUnico,
  paginaConstruida,
  pantalla,
  salasCon,
  suiteDeNavegador,
} from './comun.mjs';

// A second token service answers on this host; pages built for it ask it, not the stack's.
const OTRO_HOST = '127.0.0.2';

const suite = suiteDeNavegador();
let paginaDelOtro;

const usuario = (nombre, donde) => suite.usuario(nombreUnico(nombre), donde);

const aviso = (u) => evaluar(u, () => document.querySelector('p.aviso')?.textContent ?? null);

const estadoVacio = { conectada: false, audioBloqueado: false, ensordecido: false, sala: '', participantes: [] };

before(() => {
  paginaDelOtro = paginaConstruida(OTRO_HOST);
});

describe('a token service of its own', () => {
  let servicio;
  let ana;

  before(async () => {
    // It lists the stack's rooms, and hands out the stack's LiveKit address,
    // which names 127.0.0.1: not its own host.
    servicio = await lanzarServicio({
      direccion: OTRO_HOST,
      puerto: 7890,
      banderas: ['--livekit-api', 'http://127.0.0.1:7880', '--livekit-url', 'ws://127.0.0.1:7880'],
    });
    ana = await usuario('Ana');
    await abrirCanal(ana);
  });

  after(async () => {
    await servicio?.detener();
  });

  it('a reply whose LiveKit address names another host: the reason, and no room joined', { timeout: 30000 }, async () => {
    const beto = await usuario('Beto', { dir: paginaDelOtro });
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

  it('the service stopped: the reason, the list stays, and the next answer clears it', { timeout: 40000 }, async () => {
    const beto = await usuario('Beto', { dir: paginaDelOtro });
    await filaDe(beto, ana.nombre).waitFor({ timeout: 8000 });

    await servicio.detener();
    await hasta(async () => (await aviso(beto)) !== null, { ms: 8000, que: 'el aviso' });
    assert.equal(await aviso(beto), 'Sin contacto con el servidor: Failed to fetch');
    assert.equal(await filaDe(beto, ana.nombre).count(), 1);

    servicio = await lanzarServicio({ direccion: OTRO_HOST, puerto: 7890 });
    await hasta(async () => (await aviso(beto)) === null, { ms: 8000, que: 'el aviso borrado' });
    assert.equal(await filaDe(beto, ana.nombre).count(), 1);
  });
});

describe('a browser that refuses the microphone', () => {
  let sinPermiso;

  before(async () => {
    // No fake permission prompt: with nothing granted, capture is refused.
    sinPermiso = await lanzarChromium(ARGUMENTOS_DE_CHROMIUM.filter((x) => x !== '--use-fake-ui-for-media-stream'));
  });

  after(async () => {
    await sinPermiso?.close();
  });

  it('says why, and leaves no room on the server for that user', { timeout: 30000 }, async () => {
    const ana = await usuario('Ana');
    const sala = await abrirCanal(ana);
    const mia = await usuario('Mia', { nav: sinPermiso });
    const fila = filaDe(mia, ana.nombre);
    await fila.waitFor({ timeout: 8000 });

    await fila.getByRole('button', { name: 'Entrar' }).click();
    await hasta(async () => (await aviso(mia)) !== null, { que: 'el aviso' });
    assert.equal(await aviso(mia), 'No se pudo entrar: Permission denied');
    assert.equal(await pantalla(mia), 'sesiones');
    assert.deepEqual(await instantanea(mia), estadoVacio);
    await hasta(async () => (await nombresEnSala(sala)).join() === ana.nombre, { ms: 5000, que: 'Mia fuera de la sala' });
    assert.deepEqual(await salasCon(mia.nombre), []);
  });
});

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
    await hasta(
      () => evaluar(eva, () => window.moltrexPrueba.difusiones.some((d) => d.estado.conectada)),
      { que: 'la unión completada' },
    );
    await hasta(async () => JSON.stringify(await instantanea(eva)) === JSON.stringify(estadoVacio), { que: 'la sala dejada' });
    await hasta(async () => (await salasCon(eva.nombre)).length === 0, { ms: 5000, que: 'nadie con su nombre en el servidor' });
    assert.equal(await pantalla(eva), 'configuracion');
  });
});
