// The listening port: a restart binds again at once, and a second instance never shares it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as dormir } from 'node:timers/promises';
import { asegurarPila, binarioServicio, credenciales, lanzarServicio } from './comun.js';

// An instance on a given port, with the stack's credentials.
function arrancar(puerto) {
  const { clave, secreto } = credenciales();
  const proceso = spawn(binarioServicio(), ['--puerto', String(puerto)], {
    env: { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const terminado = new Promise((resolve) => proceso.once('exit', (codigo) => resolve(codigo)));
  return { proceso, terminado, registro: () => registro };
}

test('una segunda instancia en el mismo puerto no arranca', { timeout: 30000 }, async () => {
  asegurarPila();
  const segunda = arrancar(7890);
  assert.equal(await segunda.terminado, 1);
  assert.match(segunda.registro(), /no se pudo escuchar en 127\.0\.0\.1:7890/);
});

test('reiniciada tras atender, vuelve a escuchar en el mismo puerto enseguida', { timeout: 30000 }, async () => {
  asegurarPila();
  const primera = await lanzarServicio([]);
  const puerto = new URL(primera.base).port;
  // A served connection that the service closes itself leaves its side in TIME_WAIT.
  await fetch(`${primera.base}/sesiones`).then((r) => r.text());
  await dormir(2500);
  primera.proceso.kill('SIGTERM');
  assert.deepEqual(await primera.terminado, { codigo: 0, senal: null });

  const segunda = arrancar(puerto);
  try {
    let estado = 0;
    for (let i = 0; i < 50 && estado === 0 && segunda.proceso.exitCode === null; i++) {
      estado = await fetch(`${primera.base}/sesiones`).then((r) => r.status, () => 0);
      if (estado === 0) await dormir(100);
    }
    assert.equal(estado, 200, segunda.registro());
  } finally {
    segunda.proceso.kill('SIGTERM');
    await segunda.terminado;
  }
});
