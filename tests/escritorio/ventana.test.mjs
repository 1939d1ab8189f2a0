// The window `main` and its life: size, close request, tray menu, exit, start-up failure.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { Pantalla, Anfitrion, hasta, terminado, ejecutable } from './entorno.mjs';

const limite = { timeout: 60000 };

describe('con un área de notificación', () => {
  let pantalla;
  let anfitrion;
  before(async () => {
    pantalla = await Pantalla.abrir({ bandeja: true });
    anfitrion = await Anfitrion.arrancar(pantalla);
  });
  after(async () => {
    await anfitrion?.cerrar();
    await pantalla?.cerrar();
  });

  test('abre a 480 × 720 y no baja de 380 × 560', limite, async () => {
    await hasta(() => anfitrion.ventana(), { que: 'la ventana main' });
    assert.deepEqual(anfitrion.geometria(), { ancho: 480, alto: 720 });
    assert.equal(await anfitrion.evaluar('document.title'), 'moltrex');
    const pistas = pantalla.xprop('-id', anfitrion.ventana(), 'WM_NORMAL_HINTS');
    assert.match(pistas, /program specified minimum size: 380 by 560/);
    pantalla.xdotool('windowsize', anfitrion.ventana(), '200', '200');
    await esperar(500);
    const { ancho, alto } = anfitrion.geometria();
    assert.ok(ancho >= 380 && alto >= 560, `quedó en ${ancho} × ${alto}`);
    pantalla.xdotool('windowsize', anfitrion.ventana(), '480', '720');
  });

  test('cerrar la oculta; «Mostrar» la trae con su documento; «Salir» termina con 0', limite, async () => {
    await anfitrion.evaluar('window.marca = 42; localStorage.setItem("prueba", "sigue")');
    const ventana = anfitrion.ventana();
    execCerrar(pantalla, ventana);
    await hasta(() => anfitrion.estadoDeVentana() === 'oculta', { que: 'la ventana oculta' });
    await esperar(300);
    assert.equal(anfitrion.proceso.exitCode, null, 'el proceso sigue');
    assert.equal(await anfitrion.evaluar('window.marca'), 42);

    await elegirDelMenu(pantalla, 'Mostrar');
    await hasta(() => anfitrion.estadoDeVentana() === 'visible', { que: 'la ventana visible' });
    assert.equal(anfitrion.ventana(), ventana, 'la misma ventana');
    assert.equal(await anfitrion.evaluar('window.marca'), 42);
    await hasta(() => pantalla.xdotool('getactivewindow').trim() === ventana, { que: 'el foco' });

    // "Mostrar" shows and focuses; it does not restore a window the user minimised.
    pantalla.xdotool('windowminimize', '--sync', ventana);
    await elegirDelMenu(pantalla, 'Mostrar');
    await esperar(500);
    assert.equal(anfitrion.estadoDeVentana(), 'minimizada');

    execCerrar(pantalla, ventana);
    await hasta(() => anfitrion.estadoDeVentana() !== 'visible', { que: 'la ventana cerrada' });
    await elegirDelMenu(pantalla, 'Salir');
    const fin = await terminado(anfitrion.proceso);
    assert.deepEqual(fin, { codigo: 0, senal: null });
  });
});

describe('sin área de notificación', () => {
  let pantalla;
  let anfitrion;
  before(async () => {
    pantalla = await Pantalla.abrir({ bandeja: false });
    anfitrion = await Anfitrion.arrancar(pantalla);
  });
  after(async () => {
    await anfitrion?.cerrar();
    await pantalla?.cerrar();
  });

  test('avisa al arrancar y cerrar minimiza en vez de ocultar', limite, async () => {
    assert.match(anfitrion.salida, /no hay área de notificación/);
    await hasta(() => anfitrion.ventana(), { que: 'la ventana main' });
    execCerrar(pantalla, anfitrion.ventana());
    await hasta(() => anfitrion.estadoDeVentana() === 'minimizada', { que: 'la ventana minimizada' });
    assert.equal(anfitrion.proceso.exitCode, null);
  });

  test('los datos del documento sobreviven a un reinicio', limite, async () => {
    await anfitrion.evaluar('localStorage.setItem("moltrex.prueba", "guardado")');
    const datos = anfitrion.datos;
    anfitrion.propios = false;
    await anfitrion.cerrar();
    anfitrion = await Anfitrion.arrancar(pantalla, { datos });
    anfitrion.propios = true;
    assert.equal(await anfitrion.evaluar('localStorage.getItem("moltrex.prueba")'), 'guardado');
  });
});

test('sin pantalla no arranca: mensaje y estado 101', limite, async () => {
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

// A close request as the window manager sends it (title-bar button, Alt+F4).
function execCerrar(pantalla, ventana) {
  pantalla.xdotool('windowactivate', '--sync', ventana);
  pantalla.xdotool('key', '--clearmodifiers', 'alt+F4');
}

// Opens the tray menu with a left click on the icon and picks an item by keyboard.
async function elegirDelMenu(pantalla, etiqueta) {
  const bandeja = pantalla.xdotool('search', '--onlyvisible', '--class', 'trayer').trim().split('\n')[0];
  const texto = pantalla.xdotool('getwindowgeometry', '--shell', bandeja);
  const g = Object.fromEntries(texto.trim().split('\n').map((l) => l.split('=')));
  // The only icon in the area sits at its left end.
  pantalla.xdotool('mousemove', String(Number(g.X) + 16), String(Number(g.Y) + 16));
  const visibles = () => pantalla.xdotool('search', '--onlyvisible', '--class', 'moltrex').trim().split('\n').filter(Boolean).length;
  const antes = visibles();
  // Under Xvfb a click right after the window hid is now and then lost; click again then.
  let abierto = false;
  for (let intento = 0; intento < 3 && !abierto; intento++) {
    pantalla.xdotool('click', '1');
    abierto = await hasta(() => visibles() > antes, { ms: 2000 }).catch(() => false);
  }
  assert.ok(abierto, `el menú de la bandeja para ${etiqueta} (${antes} ventanas antes)`);
  await esperar(150);
  const pasos = etiqueta === 'Mostrar' ? 1 : 2;
  for (let i = 0; i < pasos; i++) pantalla.xdotool('key', 'Down');
  pantalla.xdotool('key', 'Return');
}
