// The token service ends while the sessions screen polls it, and starts again on the same port:
// the page shows the notice, then the list again, and nobody touches it in between. The service
// is this file's own, behind a front of its own on 127.0.0.4 (the page has that server's
// invitation), listing the stack's LiveKit; it is killed as a crash would end it, and its front
// stays.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarServidor } from '../../tests/comun/servicio.mjs';
import { abrirCanal, esperarPantalla, evaluar, filaDe, nombreUnico, pantalla, suiteDeNavegador } from './comun.mjs';

const HOST = '127.0.0.4';
// What the front answers for a service that is not there.
const SIN_CONTACTO = 'Sin contacto con el servidor: El servidor del grupo no responde ahora mismo: prueba dentro de un rato.';

let servidor;
const suite = suiteDeNavegador({
  arrancar: async () => {
    servidor = await lanzarServidor({ direccion: HOST });
    return [servidor.invitacion];
  },
});

after(async () => {
  await servidor?.cerrar();
});

const aviso = (u) => evaluar(u, () => document.querySelector('p.aviso')?.textContent ?? null);

async function matar(instancia) {
  const fin = new Promise((resolver) => instancia.proceso.once('exit', resolver));
  instancia.proceso.kill('SIGKILL');
  await fin;
}

describe('the token service restarts while the sessions screen polls it', () => {
  it(
    'killed and started again on the same port: the notice, then the list as it is now, with no user action',
    { timeout: 90000 },
    async (t) => {
      const ana = await suite.usuario(nombreUnico('Ana'));
      await abrirCanal(ana);
      const beto = await suite.usuario(nombreUnico('Beto'), { servidor: servidor.invitacion });
      await filaDe(beto, ana.nombre).waitFor({ timeout: 10000 });

      await matar(servidor.servicio);
      await hasta(async () => (await aviso(beto)) === SIN_CONTACTO, { ms: 10000, que: 'el aviso' });
      // The list keeps what it had: nothing could be asked.
      assert.equal(await filaDe(beto, ana.nombre).count(), 1);

      // While it is down the channels change: Ana's closes, Carla opens one.
      await ana.pagina.getByRole('button', { name: 'Salir' }).click();
      await esperarPantalla(ana, 'sesiones');
      const carla = await suite.usuario(nombreUnico('Carla'));
      await abrirCanal(carla);
      assert.equal(await aviso(beto), SIN_CONTACTO);
      assert.equal(await filaDe(beto, ana.nombre).count(), 1);

      const desde = Date.now();
      await servidor.arrancarServicio();
      const arrancado = Date.now() - desde;
      await hasta(
        async () =>
          (await aviso(beto)) === null &&
          (await filaDe(beto, carla.nombre).count()) === 1 &&
          (await filaDe(beto, ana.nombre).count()) === 0,
        { ms: 15000, que: 'la lista de ahora, sin aviso' },
      );
      const deVuelta = Date.now() - desde;
      t.diagnostic(`servicio de nuevo en marcha en ${arrancado} ms; la lista al día en la página ${deVuelta} ms tras relanzarlo`);
      // One poll period (5 s) at most, and the screen never left.
      assert.ok(deVuelta - arrancado <= 6000, `${deVuelta - arrancado} ms`);
      assert.equal(await pantalla(beto), 'sesiones');
    },
  );
});
