// The window `main` and its life: size, close request, tray menu, exit, start-up failure.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { hasta, terminado } from '../comun/ayudas.mjs';
import { ejecutable, Escritorio, ServidorX } from './entorno.mjs';

const limite = { timeout: 60000 };

describe('con un área de notificación', () => {
  let servidorX;
  let escritorio;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: true });
    escritorio = await Escritorio.arrancar(servidorX);
  });
  after(async () => {
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  test('abre a 480 × 720 y no baja de 380 × 560', limite, async () => {
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    assert.deepEqual(escritorio.geometria(), { ancho: 480, alto: 720 });
    assert.equal(await escritorio.evaluar('document.title'), 'moltrex');
    const pistas = servidorX.xprop('-id', escritorio.ventana(), 'WM_NORMAL_HINTS');
    assert.match(pistas, /program specified minimum size: 380 by 560/);
    servidorX.xdotool('windowsize', escritorio.ventana(), '200', '200');
    await esperar(500);
    const { ancho, alto } = escritorio.geometria();
    assert.ok(ancho >= 380 && alto >= 560, `quedó en ${ancho} × ${alto}`);
    servidorX.xdotool('windowsize', escritorio.ventana(), '480', '720');
  });

  test('cerrar la oculta; «Mostrar» la trae con su documento; «Salir» termina con 0', limite, async () => {
    await escritorio.evaluar('window.marca = 42; localStorage.setItem("prueba", "sigue")');
    const ventana = escritorio.ventana();
    await pedirCierre(servidorX, escritorio, (estado) => estado === 'oculta', 'la ventana oculta');
    await esperar(300);
    assert.equal(escritorio.proceso.exitCode, null, 'el proceso sigue');
    assert.equal(await escritorio.evaluar('window.marca'), 42);

    await elegirDelMenu(servidorX, 'Mostrar');
    await hasta(() => escritorio.estadoDeVentana() === 'visible', { que: 'la ventana visible' });
    assert.equal(escritorio.ventana(), ventana, 'la misma ventana');
    assert.equal(await escritorio.evaluar('window.marca'), 42);
    await hasta(() => servidorX.xdotool('getactivewindow').trim() === ventana, { que: 'el foco' });

    // "Mostrar" shows and focuses; it does not restore a window the user minimised.
    servidorX.xdotool('windowminimize', '--sync', ventana);
    await elegirDelMenu(servidorX, 'Mostrar');
    await esperar(500);
    assert.equal(escritorio.estadoDeVentana(), 'minimizada');

    await pedirCierre(servidorX, escritorio, (estado) => estado !== 'visible', 'la ventana cerrada');
    await elegirDelMenu(servidorX, 'Salir');
    const fin = await terminado(escritorio.proceso);
    assert.deepEqual(fin, { codigo: 0, senal: null });
  });
});

describe('sin área de notificación', () => {
  let servidorX;
  let escritorio;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX);
  });
  after(async () => {
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  test('avisa al arrancar y cerrar minimiza en vez de ocultar', limite, async () => {
    assert.match(escritorio.salida, /no hay área de notificación/);
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    await pedirCierre(servidorX, escritorio, (estado) => estado === 'minimizada', 'la ventana minimizada');
    assert.equal(escritorio.proceso.exitCode, null);
  });

  test('los datos del documento sobreviven a un reinicio', limite, async () => {
    await escritorio.evaluar('localStorage.setItem("moltrex.prueba", "guardado")');
    const datos = escritorio.datos;
    escritorio.propios = false;
    await escritorio.cerrar();
    escritorio = await Escritorio.arrancar(servidorX, { datos });
    escritorio.propios = true;
    assert.equal(await escritorio.evaluar('localStorage.getItem("moltrex.prueba")'), 'guardado');
  });
});

test('sin servidor X no arranca: mensaje y estado 101', limite, async () => {
  const entorno = { ...process.env };
  delete entorno.DISPLAY;
  delete entorno.WAYLAND_DISPLAY;
  delete entorno.QT_QPA_PLATFORM;
  const proceso = spawn(ejecutable, [], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
  let error = '';
  proceso.stderr.on('data', (t) => (error += t));
  const fin = await terminado(proceso);
  assert.equal(fin.codigo, 101);
  assert.match(error, /^moltrex no pudo arrancar: \S/);

  // A display that cannot be opened fails the same way.
  const sinServidor = spawn(ejecutable, [], {
    env: { ...entorno, DISPLAY: ':987' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let error2 = '';
  sinServidor.stderr.on('data', (t) => (error2 += t));
  assert.equal((await terminado(sinServidor)).codigo, 101);
  assert.match(error2, /moltrex no pudo arrancar: \S/);
});

// A close request as the window manager sends it (title-bar button, Alt+F4), until the window is
// in the state `llega`. On a loaded Xvfb the synthetic key now and then comes before the window
// manager has given the window focus and goes nowhere; the request is then made again, and the
// failure says where the focus was.
async function pedirCierre(servidorX, escritorio, llega, que) {
  const ventana = escritorio.ventana();
  let foco = '';
  for (let intento = 1; intento <= 3; intento++) {
    servidorX.xdotool('windowactivate', '--sync', ventana);
    servidorX.xdotool('key', '--clearmodifiers', 'alt+F4');
    const hecho = await hasta(() => llega(escritorio.estadoDeVentana()), { ms: 4000 }).catch(() => false);
    if (hecho) return;
    try {
      foco = servidorX.xdotool('getactivewindow').trim();
    } catch {
      foco = 'ninguna';
    }
  }
  assert.fail(`${que}: tres peticiones de cierre sin efecto (estado ${escritorio.estadoDeVentana()}, foco en ${foco}, la ventana ${ventana})`);
}

// Opens the tray menu with a left click on the icon and picks an item by keyboard.
async function elegirDelMenu(servidorX, etiqueta) {
  const bandeja = servidorX.xdotool('search', '--onlyvisible', '--class', 'trayer').trim().split('\n')[0];
  const texto = servidorX.xdotool('getwindowgeometry', '--shell', bandeja);
  const g = Object.fromEntries(texto.trim().split('\n').map((l) => l.split('=')));
  // The only icon in the area sits at its left end.
  servidorX.xdotool('mousemove', String(Number(g.X) + 16), String(Number(g.Y) + 16));
  const visibles = () => servidorX.xdotool('search', '--onlyvisible', '--class', 'moltrex').trim().split('\n').filter(Boolean).length;
  const antes = visibles();
  // Under Xvfb a click right after the window hid is now and then lost; click again then.
  let abierto = false;
  for (let intento = 0; intento < 3 && !abierto; intento++) {
    servidorX.xdotool('click', '1');
    abierto = await hasta(() => visibles() > antes, { ms: 2000 }).catch(() => false);
  }
  assert.ok(abierto, `el menú de la bandeja para ${etiqueta} (${antes} ventanas antes)`);
  await esperar(150);
  const pasos = etiqueta === 'Mostrar' ? 1 : 2;
  for (let i = 0; i < pasos; i++) servidorX.xdotool('key', 'Down');
  servidorX.xdotool('key', 'Return');
}
