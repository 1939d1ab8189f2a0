// The host's keyboard reach from the page: the key-chord watcher and the system-wide
// shortcuts, with keys pressed through XTest while another program has the focus.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { Pantalla, Anfitrion, hasta } from './entorno.mjs';

const limite = { timeout: 60000 };

describe('teclas desde cualquier programa', () => {
  let pantalla;
  let anfitrion;
  let otro;
  before(async () => {
    pantalla = await Pantalla.abrir({ bandeja: false });
    anfitrion = await Anfitrion.arrancar(pantalla);
    await anfitrion.evaluar(`(async () => {
      window.acordes = 0;
      window.atajos = [];
      await window.__moltrex.escuchar('atajo-de-teclas', (carga) => { window.acordes++; window.cargaDelAcorde = carga; });
    })()`);
    // Another program takes the keyboard focus, as a game would.
    otro = spawn('xmessage', ['-name', 'juego', 'juego'], { env: pantalla.entorno(), stdio: 'ignore' });
    const ventana = await hasta(() => pantalla.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
      que: 'la ventana del otro programa',
    });
    pantalla.xdotool('windowactivate', '--sync', ventana);
  });
  after(async () => {
    otro?.kill();
    await anfitrion?.cerrar();
    await pantalla?.cerrar();
  });

  const acordes = () => anfitrion.evaluar('window.acordes');
  const invocar = (orden, argumentos) =>
    anfitrion.evaluar(`window.__moltrex.invocar(${JSON.stringify(orden)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);

  test('un acorde de Q y W avisa una vez por pulsación', limite, async () => {
    assert.deepEqual(await invocar('vigilar_teclas', { teclas: [81, 87] }), { ok: null });
    pantalla.xdotool('keydown', 'q', 'keydown', 'w');
    await hasta(async () => (await acordes()) === 1, { que: 'el primer aviso' });
    await esperar(300);
    assert.equal(await acordes(), 1, 'mantenidas no avisan más');
    assert.equal(await anfitrion.evaluar('window.cargaDelAcorde'), null);
    pantalla.xdotool('keyup', 'w');
    await esperar(150);
    pantalla.xdotool('keydown', 'w');
    await hasta(async () => (await acordes()) === 2, { que: 'el segundo aviso' });
    pantalla.xdotool('keyup', 'w', 'keyup', 'q');

    // A bad list is refused and the previous one stays in force.
    const rechazo = await invocar('vigilar_teclas', { teclas: [65.5] });
    assert.match(rechazo.error, /vigilar_teclas.*teclas/);
    pantalla.xdotool('keydown', 'q', 'keydown', 'w');
    await hasta(async () => (await acordes()) === 3, { que: 'el aviso con la lista anterior' });
    pantalla.xdotool('keyup', 'w', 'keyup', 'q');

    // An empty list stops the watching.
    assert.deepEqual(await invocar('vigilar_teclas', { teclas: [] }), { ok: null });
    pantalla.xdotool('keydown', 'q', 'keydown', 'w');
    await esperar(300);
    pantalla.xdotool('keyup', 'w', 'keyup', 'q');
    assert.equal(await acordes(), 3);
  });

  test('un atajo global llega con Pressed y Released aunque el foco esté en otro programa', limite, async () => {
    await anfitrion.evaluar(`window.__moltrex.registrarAtajos(['Control+KeyM'], (e) => window.atajos.push(e.atajo + ':' + e.estado))`);
    pantalla.xdotool('key', 'ctrl+m');
    await hasta(async () => (await anfitrion.evaluar('window.atajos.length')) === 2, { que: 'los avisos del atajo' });
    assert.deepEqual(await anfitrion.evaluar('window.atajos'), ['Control+KeyM:Pressed', 'Control+KeyM:Released']);

    await anfitrion.evaluar(`window.__moltrex.anularAtajos(['Control+KeyM'])`);
    pantalla.xdotool('key', 'ctrl+m');
    await esperar(300);
    assert.equal(await anfitrion.evaluar('window.atajos.length'), 2);

    const malo = await anfitrion.evaluar(`window.__moltrex.registrarAtajos(['KeyA+KeyB'], () => {})
      .then(() => 'registrado', (e) => e.message)`);
    assert.match(malo, /^El atajo «KeyA\+KeyB» no se puede registrar/);
  });
});
