// The host's keyboard reach from the page: the key-chord watcher and the system-wide
// shortcuts, with keys pressed through XTest while another program has the focus.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { hasta } from '../comun/ayudas.mjs';
import { Escritorio, ServidorX } from './entorno.mjs';

const limite = { timeout: 60000 };

describe('teclas desde cualquier programa', () => {
  let servidorX;
  let escritorio;
  let otro;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX);
    await escritorio.evaluar(`(async () => {
      window.acordes = 0;
      window.atajos = [];
      await window.__moltrex.escuchar('atajo-de-teclas', (carga) => { window.acordes++; window.cargaDelAcorde = carga; });
    })()`);
    // Another program takes the keyboard focus, as a game would.
    otro = spawn('xmessage', ['-name', 'juego', 'juego'], { env: servidorX.entorno(), stdio: 'ignore' });
    const ventana = await hasta(() => servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
      que: 'la ventana del otro programa',
    });
    servidorX.xdotool('windowactivate', '--sync', ventana);
  });
  after(async () => {
    otro?.kill();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  const acordes = () => escritorio.evaluar('window.acordes');
  const invocar = (orden, argumentos) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(orden)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);

  test('un acorde de Q y W avisa una vez por pulsación', limite, async () => {
    assert.deepEqual(await invocar('vigilar_teclas', { teclas: [81, 87] }), { ok: null });
    servidorX.xdotool('keydown', 'q', 'keydown', 'w');
    await hasta(async () => (await acordes()) === 1, { que: 'el primer aviso' });
    await esperar(300);
    assert.equal(await acordes(), 1, 'mantenidas no avisan más');
    assert.equal(await escritorio.evaluar('window.cargaDelAcorde'), null);
    servidorX.xdotool('keyup', 'w');
    await esperar(150);
    servidorX.xdotool('keydown', 'w');
    await hasta(async () => (await acordes()) === 2, { que: 'el segundo aviso' });
    servidorX.xdotool('keyup', 'w', 'keyup', 'q');

    // A bad list is refused and the previous one stays in force.
    const rechazo = await invocar('vigilar_teclas', { teclas: [65.5] });
    assert.match(rechazo.error, /vigilar_teclas.*teclas/);
    servidorX.xdotool('keydown', 'q', 'keydown', 'w');
    await hasta(async () => (await acordes()) === 3, { que: 'el aviso con la lista anterior' });
    servidorX.xdotool('keyup', 'w', 'keyup', 'q');

    // An empty list stops the watching.
    assert.deepEqual(await invocar('vigilar_teclas', { teclas: [] }), { ok: null });
    servidorX.xdotool('keydown', 'q', 'keydown', 'w');
    await esperar(300);
    servidorX.xdotool('keyup', 'w', 'keyup', 'q');
    assert.equal(await acordes(), 3);
  });

  test('un atajo global llega con Pressed y Released aunque el foco esté en otro programa', limite, async () => {
    await escritorio.evaluar(`window.__moltrex.registrarAtajos(['Control+KeyM'], (e) => window.atajos.push(e.atajo + ':' + e.estado))`);
    servidorX.xdotool('key', 'ctrl+m');
    await hasta(async () => (await escritorio.evaluar('window.atajos.length')) === 2, { que: 'los avisos del atajo' });
    assert.deepEqual(await escritorio.evaluar('window.atajos'), ['Control+KeyM:Pressed', 'Control+KeyM:Released']);

    await escritorio.evaluar(`window.__moltrex.anularAtajos(['Control+KeyM'])`);
    servidorX.xdotool('key', 'ctrl+m');
    await esperar(300);
    assert.equal(await escritorio.evaluar('window.atajos.length'), 2);

    const malo = await escritorio.evaluar(`window.__moltrex.registrarAtajos(['KeyA+KeyB'], () => {})
      .then(() => 'registrado', (e) => e.message)`);
    assert.match(malo, /^El atajo «KeyA\+KeyB» no se puede registrar/);
  });
});
