// The push-to-talk key from the host: the page asks whether a single key can be the key (it can,
// since it is watched, never grabbed), the watcher reports its real state while another program
// has the focus, key repeat does not make it flicker, and the focused program still gets the
// key (xev sees the press and the release).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { hasta } from '../comun/ayudas.mjs';
import { Escritorio, ServidorX } from './entorno.mjs';

const limite = { timeout: 60000 };

describe('la tecla para hablar desde cualquier programa', () => {
  let servidorX;
  let escritorio;
  let xev;
  let salidaDeXev = '';
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX);
    await escritorio.evaluar(`(async () => {
      window.cambios = [];
      await window.__moltrex.escuchar('tecla-para-hablar', (carga) => { window.cambios.push(carga); });
    })()`);
    // Another program has the keyboard focus, as a game would, and prints the keys it gets.
    xev = spawn('xev', ['-name', 'juego', '-event', 'keyboard'], { env: servidorX.entorno(), stdio: ['ignore', 'pipe', 'ignore'] });
    xev.stdout.on('data', (d) => {
      salidaDeXev += d.toString();
    });
    const ventana = await hasta(() => servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
      que: 'la ventana del otro programa',
    });
    servidorX.xdotool('windowactivate', '--sync', ventana);
  });
  after(async () => {
    xev?.kill();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  const invocar = (orden, argumentos) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(orden)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);
  const cambios = () => escritorio.evaluar('window.cambios');

  test('what the host answers for the push-to-talk key', limite, async () => {
    const casos = [
      [{ atajo: 'KeyV', paraHablar: true, silenciar: 'Control+KeyM' }, { ok: { vigilar: [86] } }],
      [{ atajo: 'Space', paraHablar: true, silenciar: 'Control+KeyM' }, { ok: { vigilar: [32] } }],
      [{ atajo: 'KeyM', paraHablar: true, silenciar: 'Control+KeyM' }, { error: 'La tecla KeyM ya es del atajo para silenciarte. Elige otra para hablar.' }],
      [{ atajo: 'NumpadEnter', paraHablar: true, silenciar: 'F8' }, { error: 'Este equipo no puede leer la tecla NumpadEnter mientras usas otro programa. Elige otra para hablar.' }],
      // Without paraHablar, the mute shortcut's rules stand.
      [{ atajo: 'KeyA+Space' }, { error: 'Para un atajo de dos teclas, las dos tienen que ser letras, números o teclas F.' }],
    ];
    for (const [argumentos, esperado] of casos) {
      assert.deepEqual(await invocar('comprobar_atajo', argumentos), esperado, JSON.stringify(argumentos));
    }
  });

  test('held V reads down once, up once, and the focused program gets it', limite, async () => {
    // Under an X server with XInput 2 the key is heard through raw key events, not looks.
    assert.deepEqual(await invocar('forma_de_atajos', {}), { ok: { forma: 'x11', paraHablar: 'eventos' } });
    assert.deepEqual(await invocar('vigilar_tecla_para_hablar', { atajo: 'KeyV', silenciar: 'Control+KeyM' }), { ok: null });
    servidorX.xdotool('keydown', 'v');
    await hasta(async () => (await cambios()).length === 1, { que: 'la tecla abajo' });
    // Held for 1.5 s: X's key repeat may send more presses; the real state stays down.
    await esperar(1500);
    servidorX.xdotool('keyup', 'v');
    await hasta(async () => (await cambios()).length === 2, { que: 'la tecla arriba' });
    await esperar(300);
    assert.deepEqual(await cambios(), [{ abajo: true }, { abajo: false }]);
    await hasta(() => /KeyPress event[\s\S]*keysym 0x76, v\)[\s\S]*KeyRelease event[\s\S]*keysym 0x76, v\)/.test(salidaDeXev), {
      que: 'xev con la pulsación y la suelta de V',
    });

    // An empty shortcut stops the watching.
    assert.deepEqual(await invocar('vigilar_tecla_para_hablar', { atajo: '' }), { ok: null });
    servidorX.xdotool('keydown', 'v');
    await esperar(300);
    servidorX.xdotool('keyup', 'v');
    await esperar(200);
    assert.equal((await cambios()).length, 2);
  });
});
