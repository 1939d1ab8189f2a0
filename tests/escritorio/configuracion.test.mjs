// The settings screen inside the real host under Xvfb: a first start with nothing
// stored, set up with real key presses and clicks through XTest, entering, and a
// restart on the same data folder that goes straight to the sessions screen. Also
// the meter and the recording test on the web view's fake devices, and the notice
// when the web view has no microphone at all.
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 node --experimental-websocket --test tests/escritorio/configuracion.test.mjs
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as esperar } from 'node:timers/promises';
import { leerPantalla } from '../../ui/e2e/configuracion-comun.mjs';
import { hasta } from '../comun/ayudas.mjs';
import { DISPOSITIVOS_FALSOS, Escritorio, INVITACION_SIN_SERVIDOR, ServidorX } from './entorno.mjs';

const limite = { timeout: 90000 };

const SIN_NOMBRE = 'Escribe tu nombre para que el grupo sepa quién habla.';
const SIN_ATAJO = 'Elige un atajo para silenciarte.';
const FALTA_MODIFICADOR =
  'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.';
const RESERVADA = 'Windows reserva F12. Elige otra tecla.';
const SIN_ACCESO = 'No hay acceso al micrófono. Permítelo y vuelve a abrir la app.';

const leer = (escritorio) => escritorio.ejecutar(leerPantalla);
const pantallaDe = (escritorio) =>
  escritorio.evaluar(`document.querySelector('[data-pantalla]')?.getAttribute('data-pantalla') ?? null`);

function enPantalla(escritorio, nombre) {
  return hasta(async () => (await pantallaDe(escritorio)) === nombre, { ms: 20000, que: `la pantalla ${nombre}` });
}

describe('primer arranque en la app de escritorio', () => {
  let servidorX;
  let escritorio;
  let otro;
  const datos = mkdtempSync(join(tmpdir(), 'moltrex-configuracion-'));
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: { ...DISPOSITIVOS_FALSOS, MOLTREX_INVITACION: INVITACION_SIN_SERVIDOR },
      datos,
    });
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
  });
  after(async () => {
    otro?.kill();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
    rmSync(datos, { recursive: true, force: true });
  });

  test('sin nada guardado pide nombre y atajo; con teclas reales se entra, y al reiniciar se va directo a las sesiones', limite, async () => {
    await enPantalla(escritorio, 'configuracion');
    let vista = await leer(escritorio);
    assert.deepEqual([vista.pendientes, vista.atajo, vista.entrar], [[SIN_NOMBRE, SIN_ATAJO], 'Elegir atajo', false]);

    await escritorio.clic('input[autocomplete="nickname"]');
    await escritorio.teclas('type', '--delay', '40', 'Ana');
    assert.equal((await leer(escritorio)).nombre, 'Ana');

    await escritorio.clic('button[aria-labelledby="rotulo-atajo"]');
    // The name field holds the focus from here on: no key may reach it.
    await escritorio.evaluar(`document.querySelector('input[autocomplete="nickname"]').focus()`);
    await escritorio.teclas('keydown', 'ctrl', 'keydown', 'm');
    vista = await leer(escritorio);
    assert.deepEqual([vista.atajo, vista.capturando], ['Ctrl + M', true]);
    await escritorio.teclas('keyup', 'm', 'keyup', 'ctrl');

    vista = await leer(escritorio);
    assert.deepEqual(
      [vista.atajo, vista.capturando, vista.pendientes, vista.entrar, vista.nombre],
      ['Ctrl + M', false, [], true, 'Ana'],
    );

    await escritorio.clic('button.principal');
    await enPantalla(escritorio, 'sesiones');
    assert.equal(
      await escritorio.evaluar(`localStorage.getItem('moltrex.configuracion')`),
      '{"nombre":"Ana","microfonoId":"default","altavozId":"default","supresionRuido":true,"atajoSilenciar":"Control+KeyM"}',
    );

    // The invitation the first start was handed stays in the profile.
    await escritorio.cerrar();
    escritorio = await Escritorio.arrancar(servidorX, { entorno: DISPOSITIVOS_FALSOS, datos });
    assert.equal(await pantallaDe(escritorio), 'sesiones');
  });

  test('la captura del atajo con teclas de X: reglas, clic, Escape y pérdida del foco', limite, async () => {
    // Back to the settings with a shortcut already chosen.
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
    await escritorio.clic('[data-pantalla="sesiones"] header button');
    await enPantalla(escritorio, 'configuracion');
    const estado = async () => {
      const v = await leer(escritorio);
      return [v.atajo, v.capturando, v.mensaje];
    };
    const capturar = async () => {
      await escritorio.clic('button[aria-labelledby="rotulo-atajo"]');
      await escritorio.evaluar(`document.querySelector('input[autocomplete="nickname"]').focus()`);
    };

    await capturar();
    await escritorio.teclas('key', 'm');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);
    await escritorio.teclas('key', 'F8');
    assert.deepEqual(await estado(), ['F8', false, null]);

    await capturar();
    await escritorio.teclas('key', 'ctrl');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, null]);
    await escritorio.teclas('keydown', 'ctrl', 'key', 'F12');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, RESERVADA]);
    await escritorio.teclas('key', 'k');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);
    await escritorio.teclas('keyup', 'ctrl', 'key', 'Escape');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);

    await escritorio.clic('button[aria-labelledby="rotulo-atajo"]');
    assert.deepEqual(await estado(), ['F8', false, FALTA_MODIFICADOR]);
    assert.equal((await leer(escritorio)).nombre, 'Ana');

    // Another program takes the keyboard focus.
    await capturar();
    otro = spawn('xmessage', ['-name', 'juego', 'juego'], { env: servidorX.entorno(), stdio: 'ignore' });
    const ventana = await hasta(() => servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
      que: 'la ventana del otro programa',
    });
    servidorX.xdotool('windowactivate', '--sync', ventana);
    await hasta(async () => !(await leer(escritorio)).capturando, { que: 'el final de la captura sin foco' });
    assert.deepEqual(await estado(), ['F8', false, null]);
  });

  test('el medidor se enciende con los pitidos del micrófono falso, y la prueba de grabación cuenta y se escucha', limite, async () => {
    await enPantalla(escritorio, 'configuracion');
    await hasta(async () => !(await leer(escritorio)).microfono.desactivado, { que: 'la lista de micrófonos' });
    const encendidos = [];
    const fin = Date.now() + 2500;
    while (Date.now() < fin) {
      encendidos.push((await leer(escritorio)).encendidos);
      await esperar(30);
    }
    assert.ok(Math.max(...encendidos) >= 4, `encendidos: ${encendidos}`);
    assert.ok(encendidos.slice(encendidos.indexOf(Math.max(...encendidos))).includes(0), `encendidos: ${encendidos}`);

    await escritorio.evaluar(`(() => {
      window.__reproducciones = [];
      const tocar = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        const entrada = { fin: false };
        window.__reproducciones.push(entrada);
        this.addEventListener('ended', () => (entrada.fin = true), { once: true });
        return tocar.call(this);
      };
      return true;
    })()`);
    await escritorio.clic('button.escucharte');
    const vistos = [];
    await hasta(
      async () => {
        const { escucharte } = await leer(escritorio);
        if (vistos.at(-1) !== escucharte) vistos.push(escucharte);
        return vistos.length > 1 && escucharte === 'Escucharte';
      },
      { ms: 20000, cada: 40, que: 'el final de la prueba de grabación' },
    );
    assert.deepEqual(
      vistos.filter((t) => t !== 'Grabando… 0'),
      ['Grabando… 4', 'Grabando… 3', 'Grabando… 2', 'Grabando… 1', 'Escuchando…', 'Escucharte'],
    );
    assert.deepEqual(await escritorio.evaluar('window.__reproducciones'), [{ fin: true }]);
    assert.equal((await leer(escritorio)).aviso, null);
  });
});

describe('la app de escritorio sin micrófono', () => {
  let servidorX;
  let escritorio;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    // No fake devices: the display machine has no sound card.
    escritorio = await Escritorio.arrancar(servidorX);
  });
  after(async () => {
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  test('avisa y deja las listas buscando', limite, async () => {
    await enPantalla(escritorio, 'configuracion');
    await hasta(async () => (await leer(escritorio)).aviso === SIN_ACCESO, { que: 'el aviso' });
    const vista = await leer(escritorio);
    assert.deepEqual(
      [vista.microfono.desactivado, vista.microfono.opciones, vista.altavoz.desactivado, vista.altavoz.opciones],
      [true, [['default', 'buscando micrófonos…']], true, [['default', 'buscando audífonos…']]],
    );
  });
});
