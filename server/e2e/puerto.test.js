// The listening port: a restart binds again at once, and a second instance never shares it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as dormir } from 'node:timers/promises';
import { join } from 'node:path';
import { asegurarPila, dirPila } from '../../tests/comun/ayudas.mjs';
import { iniciarServicio, lanzarServicio, laPila, pedir } from '../../tests/comun/servicio.mjs';

// An instance on a given port, with the stack's credentials and keys.
function arrancar(puerto) {
  const instancia = iniciarServicio(['--claves-archivo', join(dirPila, 'claves')], { puerto });
  return { ...instancia, terminado: instancia.terminado.then(({ codigo }) => codigo) };
}

test('una segunda instancia en el mismo puerto no arranca', { timeout: 30000 }, async () => {
  asegurarPila();
  const segunda = arrancar(7790);
  assert.equal(await segunda.terminado, 1);
  assert.match(segunda.registro(), /no se pudo escuchar en 127\.0\.0\.1:7790/);
});

test('reiniciada tras atender, vuelve a escuchar en el mismo puerto enseguida', { timeout: 30000 }, async () => {
  asegurarPila();
  const primera = await lanzarServicio([]);
  const puerto = new URL(primera.base).port;
  // A served connection that the service closes itself leaves its side in TIME_WAIT.
  assert.equal((await pedir('/sesiones', { destino: primera.destino })).estado, 200);
  await dormir(2500);
  primera.proceso.kill('SIGTERM');
  assert.deepEqual(await primera.terminado, { codigo: 0, senal: null });

  const segunda = arrancar(puerto);
  try {
    let estado = 0;
    for (let i = 0; i < 50 && estado === 0 && segunda.proceso.exitCode === null; i++) {
      estado = await fetch(`${primera.base}/sesiones`, { headers: { authorization: `Bearer ${laPila().clave}` } })
        .then((r) => r.status, () => 0);
      if (estado === 0) await dormir(100);
    }
    assert.equal(estado, 200, segunda.registro());
  } finally {
    segunda.proceso.kill('SIGTERM');
    await segunda.terminado;
  }
});
