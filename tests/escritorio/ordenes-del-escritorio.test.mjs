// The shortcuts where the session offers neither X11 key reading nor the desktop's portal (sway,
// Hyprland, GNOME before 48): the host tells itself in a Wayland session with no portal on its
// bus, so it opens its local channel, and what a desktop's own binding would run
// (`moltrex --silenciar`, `--hablar`, `--callar`) reaches it. A Chromium person in the call hears
// the host only between --hablar and --callar and sees its row turn muted with --silenciar;
// anything else on the channel is refused, logged, and does nothing. The host draws through
// XWayland's path (xcb), as under a Wayland desktop with QT_QPA_PLATFORM=xcb.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { abrirCanalEnEscritorio } from '../../ui/e2e/comun.mjs';
import { hasta, sonido } from '../comun/ayudas.mjs';
import { comoElUsuario, ejecutable, ejecutableParaElUsuario, entornoConMicrofono, paraElUsuario } from './entorno.mjs';
import { escucharAlAnfitrion, oyeSoloMientrasPulsa, silenciaYVuelve } from '../comun/pulsar.mjs';
import { suiteDeAnfitrion } from './suite.mjs';

const COLA_MS = 250;
const tiempo = mkdtempSync(join(tmpdir(), 'moltrex-tiempo-'));
const canal = join(tiempo, 'com.dorvel.moltrex', 'ordenes');

// What a desktop's binding runs: the same program, its own process, as the same user.
function orden(argumento, entorno = { XDG_RUNTIME_DIR: tiempo }) {
  const hecho = spawnSync(ejecutableParaElUsuario(ejecutable), [argumento], {
    env: { PATH: process.env.PATH, ...entorno },
    encoding: 'utf8',
    timeout: 10000,
    ...comoElUsuario(),
  });
  return { estado: hecho.status, salida: `${hecho.stdout}${hecho.stderr}` };
}

// Bytes straight onto the channel, as another program of the user's could write them (the host
// hears only its own user).
function escribirEnElCanal(bytes) {
  const programa = `const c = require('node:net').connect(${JSON.stringify(canal)}, () => c.write(Buffer.from(process.argv[1], 'base64')));
    c.on('error', (e) => { console.error(e.message); process.exit(1); });
    setTimeout(() => c.end(), 500);`;
  return new Promise((resolver, rechazar) => {
    const hijo = spawn(process.execPath, ['-e', programa, Buffer.from(bytes).toString('base64')], { stdio: ['ignore', 'ignore', 'pipe'], ...comoElUsuario() });
    let errores = '';
    hijo.stderr.on('data', (t) => (errores += t));
    hijo.on('exit', (estado) => (estado === 0 ? resolver() : rechazar(new Error(errores))));
  });
}

describe('atajos por órdenes del escritorio (Wayland sin portal)', () => {
  const suite = suiteDeAnfitrion({
    entorno: () => ({
      ...entornoConMicrofono(sonido('voz-con-ruido.wav')),
      XDG_SESSION_TYPE: 'wayland',
      XDG_RUNTIME_DIR: tiempo,
      // No session bus: no portal answers.
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(tiempo, 'sin-bus')}`,
    }),
    cerrar: () => rmSync(tiempo, { recursive: true, force: true }),
  });
  const invocar = (nombre, argumentos = {}) =>
    suite.escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(nombre)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);
  const enLlamada = (selector) => `document.querySelector('[data-pantalla="llamada"] ${selector}')`;

  test('the host takes the commands\' form; its channel is the user\'s alone', { timeout: 60000 }, async () => {
    assert.match(suite.escritorio.salida, /moltrex: atajos: orden/);
    assert.deepEqual(await invocar('forma_de_atajos'), { ok: { forma: 'orden', lineas: [] } });
    assert.equal(statSync(join(tiempo, 'com.dorvel.moltrex')).mode & 0o777, 0o700);
    // Where nothing listens, the command says so in Spanish and fails.
    const otro = mkdtempSync(join(tmpdir(), 'moltrex-otro-'));
    try {
      paraElUsuario(otro);
      const sinApp = orden('--silenciar', { XDG_RUNTIME_DIR: otro });
      assert.equal(sinApp.estado, 1);
      assert.match(sinApp.salida, /^moltrex: la app no está abierta/);
    } finally {
      rmSync(otro, { recursive: true, force: true });
    }
  });

  test('anything but the three commands is refused and logged, and does nothing', { timeout: 60000 }, async () => {
    await suite.escritorio.evaluar(`window.avisos = []; window.__moltrex.registrarAtajos(['F8'], (e) => window.avisos.push(e.estado)).then(() => true)`);
    const antes = suite.escritorio.salida.length;
    for (const basura of ['borrar\n', 'SILENCIAR\n', 'silenciar\nrm -rf ~\n', 'x'.repeat(64)]) {
      await escribirEnElCanal(basura);
    }
    await hasta(() => (suite.escritorio.salida.slice(antes).match(/se rechazó una conexión/g) ?? []).length === 4, { que: 'cuatro rechazos anotados' });
    await esperar(300);
    assert.deepEqual(await suite.escritorio.evaluar('window.avisos'), []);

    assert.deepEqual(orden('--silenciar'), { estado: 0, salida: '' });
    await hasta(async () => (await suite.escritorio.evaluar('window.avisos')).length === 2, { que: 'Pressed y Released' });
    assert.deepEqual(await suite.escritorio.evaluar('window.avisos'), ['Pressed', 'Released']);
    assert.deepEqual(await invocar('anular_atajos', { atajos: ['F8'] }), { ok: null });
  });

  test('in a call: heard only between --hablar and --callar; --silenciar mutes and unmutes', { timeout: 180000 }, async () => {
    const nombre = `Ord${process.pid % 1000}`;
    await abrirCanalEnEscritorio(suite.escritorio, nombre, {
      ajustes: { supresionRuido: false, atajoSilenciar: 'F8' },
      voz: { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' },
    });

    // Nothing is shown as bound that the app cannot hear: the desktop's binding is the user's.
    const avisos = () => suite.escritorio.evaluar(`[...document.querySelectorAll('[data-pantalla="llamada"] [role=status]')].map((p) => p.textContent.trim())`);
    await hasta(async () => (await avisos()).some((t) => t.startsWith('Pulsar para hablar: con la tecla que le des en tu escritorio.')), {
      que: 'la pista de pulsar para hablar, sin tecla',
    });
    assert.ok((await avisos()).some((t) => t.startsWith('Este escritorio no deja a moltrex oír las teclas')), JSON.stringify(await avisos()));
    assert.equal(await suite.escritorio.evaluar(`${enLlamada('.barra kbd')} === null`), true);
    assert.deepEqual(await invocar('forma_de_atajos'), {
      ok: {
        forma: 'orden',
        lineas: [
          'bindsym --no-repeat F8 exec moltrex --silenciar',
          'bindsym --no-repeat v exec moltrex --hablar',
          'bindsym --release v exec moltrex --callar',
        ],
      },
    });

    const beto = await suite.persona(`Beto${process.pid % 1000}`);
    await escucharAlAnfitrion(beto, nombre);
    await oyeSoloMientrasPulsa(beto, {
      pulsar: () => {
        assert.equal(orden('--hablar').estado, 0);
        // A second --hablar, as a key repeat the binding did not filter, changes nothing.
        assert.equal(orden('--hablar').estado, 0);
      },
      soltar: () => assert.equal(orden('--callar').estado, 0),
      colaMs: COLA_MS,
    });

    await silenciaYVuelve(beto, () => assert.equal(orden('--silenciar').estado, 0));
  });
});
