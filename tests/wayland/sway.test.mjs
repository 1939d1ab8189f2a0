// The host drawn natively in a headless sway session, where no program hears keys pressed in
// another one's window: its shortcuts come from sway's own bindings, the lines the app shows for
// them, run by sway on the keys of a keyboard of the seat (a virtual one with the standard "us"
// keymap) while a native Wayland window has the focus. A Chromium person in the call hears the
// host only while V is held (and the tail), and sees its row turn muted with Control+M.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { abrirCanalEnEscritorio, abrirPagina, cerrarPagina } from '../../ui/e2e/comun.mjs';
import { asegurarPila, hasta, sonido } from '../comun/ayudas.mjs';
import { lanzarChromium } from '../comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { ejecutable, entornoConMicrofono, Escritorio } from '../escritorio/entorno.mjs';
import { escucharAlAnfitrion, oyeSoloMientrasPulsa, silenciaYVuelve } from '../comun/pulsar.mjs';
import { Sway, TECLA, tecladoVirtual } from './sway.mjs';

const COLA_MS = 250;

describe('atajos en sway, con una ventana Wayland nativa delante', () => {
  let sway;
  let escritorio;
  let navegador;
  let beto;
  let foot;
  let teclado;

  before(async () => {
    // A missing piece fails the suite; it never skips it.
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    assert.ok(existsSync(tecladoVirtual), `no virtual keyboard at ${tecladoVirtual}`);
    asegurarPila();
    sway = await Sway.abrir(ejecutable);
    escritorio = await Escritorio.arrancar(
      { entorno: (extra) => sway.entorno(extra) },
      {
        datos: sway.datos,
        binario: sway.lanzador(),
        deLaSesion: true,
        // No session bus: no portal answers, as on sway without one.
        entorno: { ...entornoConMicrofono(sway.propio(sonido('voz-con-ruido.wav'))), DBUS_SESSION_BUS_ADDRESS: `unix:path=${sway.base}/sin-bus` },
      },
    );
    navegador = await lanzarChromium();
    teclado = await sway.teclado();
  });
  after(async () => {
    if (beto) await cerrarPagina(beto);
    await navegador?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    foot?.kill();
    await sway?.cerrar();
  });

  const invocar = (nombre, argumentos = {}) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(nombre)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);

  test('native on Wayland; the lines the app shows, bound in sway, carry the call\'s keys', { timeout: 180000 }, async () => {
    assert.match(escritorio.salida, /moltrex: atajos: orden/);
    // Drawn by Qt's Wayland platform, as the window sway lists.
    await hasta(() => sway.swaymsg('-t', 'get_tree').includes('"app_id": "com.dorvel.moltrex"'), { que: 'la ventana nativa de moltrex' });

    const nombre = `Way${process.pid % 1000}`;
    await abrirCanalEnEscritorio(escritorio, nombre, {
      ajustes: { supresionRuido: false },
      voz: { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' },
    });

    // What the app tells the user to bind, bound as the user would.
    const forma = await hasta(async () => {
      const r = await invocar('forma_de_atajos');
      return r.ok?.lineas?.length === 3 ? r.ok : null;
    }, { que: 'las líneas para sway' });
    assert.deepEqual(forma.lineas, [
      'bindsym --no-repeat Control+m exec moltrex --silenciar',
      'bindsym --no-repeat v exec moltrex --hablar',
      'bindsym --release v exec moltrex --callar',
    ]);
    for (const linea of forma.lineas) sway.swaymsg(linea);

    beto = await abrirPagina(navegador, paginaConstruida(), `Beto${process.pid % 1000}`);
    await escucharAlAnfitrion(beto, nombre);
    // A native Wayland window takes the focus, as a game would.
    // foot runs a command that stays: the user's shell here may be nologin, which ends at once and
    // takes the window with it.
    foot = sway.lanzar('foot', ['sleep', '3600']);
    await hasta(() => sway.enfocada() === 'foot', { ms: 15000, que: 'foot con el foco' });

    await oyeSoloMientrasPulsa(beto, { pulsar: () => teclado.pulsar(TECLA.V, true), soltar: () => teclado.pulsar(TECLA.V, false), colaMs: COLA_MS });
    assert.equal(sway.enfocada(), 'foot');

    const controlM = async () => {
      await teclado.pulsar(TECLA.CONTROL_IZQUIERDO, true);
      await teclado.pulsar(TECLA.M, true);
      await teclado.pulsar(TECLA.M, false);
      await teclado.pulsar(TECLA.CONTROL_IZQUIERDO, false);
    };
    await silenciaYVuelve(beto, controlM);
  });
});
