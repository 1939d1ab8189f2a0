// A screen share from the host drawn natively in a headless sway session, on the release's own
// engine: the host asks the screen-cast portal (its wlroots backend shares the one output without
// a dialog), consumes the portal's PipeWire stream and hands its frames to the page, and a
// Chromium person in the call receives the screen as it is: a red native window (foot) where sway
// tiled it, the host's own window beside it. A share that ends leaves no stream of the host's in
// the session's PipeWire.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  colorEnLaEmision,
  entrarEn,
  esperarEstado,
  evaluar,
  parecido,
} from '../../ui/e2e/comun.mjs';
import { asegurarPila, hasta } from '../comun/ayudas.mjs';
import { lanzarChromium } from '../comun/chromium.mjs';
import { invitacionDeLaPila } from '../comun/frente.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, ejecutable, Escritorio } from '../escritorio/entorno.mjs';
import { Sway } from './sway.mjs';

const ROJO = [255, 0, 0];

describe('compartir pantalla en sway por el portal de wlroots', () => {
  let sway;
  let escritorio;
  let navegador;
  let beto;
  let foot;

  before(async () => {
    // A missing piece fails the suite; it never skips it.
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    for (const programa of ['/usr/libexec/xdg-desktop-portal', '/usr/libexec/xdg-desktop-portal-wlr']) {
      assert.ok(existsSync(programa), `no ${programa}`);
    }
    asegurarPila();
    sway = await Sway.abrir(ejecutable, { portal: true });
    escritorio = await Escritorio.arrancar(
      { entorno: (extra) => sway.entorno(extra) },
      {
        datos: sway.datos,
        binario: sway.lanzador(),
        deLaSesion: true,
        entorno: { ...DISPOSITIVOS_FALSOS, MOLTREX_INVITACION: invitacionDeLaPila().codigo },
      },
    );
    await hasta(() => sway.swaymsg('-t', 'get_tree').includes('"app_id": "com.dorvel.moltrex"'), { que: 'la ventana nativa de moltrex' });
    // The red window comes after the host's: sway tiles it beside it. foot runs a command that
    // stays (the user's shell may be nologin).
    foot = sway.lanzar('foot', ['-o', 'colors.background=ff0000', '-o', 'colors.foreground=ff0000', 'sleep', '3600']);
    await hasta(() => sway.enfocada() === 'foot', { ms: 15000, que: 'la ventana roja' });
    navegador = await lanzarChromium();
  });
  after(async () => {
    // What the host and the portal said of the share, for a failure's reader.
    console.log((escritorio?.salida ?? '').split('\n').filter((l) => /moltrex: /.test(l)).join('\n'));
    if (process.exitCode) console.log(sway?.salidaDeServicios());
    if (beto) await cerrarPagina(beto);
    await navegador?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    foot?.kill();
    await sway?.cerrar();
  });

  const invocar = (nombre, argumentos = {}) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(nombre)}, ${JSON.stringify(argumentos)})`);
  // The host's own stream of a share in the session's PipeWire (what consumes the portal's node).
  const flujosDelAnfitrion = () => JSON.parse(sway.ejecutar('pw-dump')).filter((o) => o.info?.props?.['node.name'] === 'moltrex-pantalla');
  // A click in the page itself: the host's window is no X11 window here.
  const pulsarCompartir = () => escritorio.evaluar(`document.querySelector('.propia button').click()`);
  const botonPropio = () => escritorio.evaluar(`document.querySelector('.propia button').textContent.trim()`);
  // The middle of a window sway lists, as a fraction of the output.
  const centroDe = (appId) => {
    const salida = JSON.parse(sway.swaymsg('-t', 'get_outputs')).find((o) => o.name === 'HEADLESS-1').rect;
    const buscar = (nodo) => (nodo.app_id === appId ? nodo : [...(nodo.nodes ?? []), ...(nodo.floating_nodes ?? [])].map(buscar).find(Boolean));
    const { rect } = buscar(JSON.parse(sway.swaymsg('-t', 'get_tree')));
    return [(rect.x - salida.x + rect.width / 2) / salida.width, (rect.y - salida.y + rect.height / 2) / salida.height];
  };

  test('the screen as sway draws it reaches the call, and nothing stays after the share', { timeout: 180000 }, async () => {
    assert.equal((await invocar('forma_de_compartir')).forma, 'escritorio');
    const nombre = `Swp${process.pid % 1000}`;
    await abrirCanalEnEscritorio(escritorio, nombre);
    beto = await abrirPagina(navegador, paginaConstruida(), `Beto${process.pid % 1000}`);
    await entrarEn(beto, nombre, 2);
    assert.deepEqual(flujosDelAnfitrion(), []);

    await pulsarCompartir();
    await esperarEstado(beto, (e) => e.participantes.some((p) => !p.esLocal && p.compartePantalla), {
      ms: 20000,
      que: 'la pantalla del anfitrión',
    });
    assert.equal(await botonPropio(), 'Dejar de compartir');
    assert.equal(flujosDelAnfitrion().length, 1);
    await beto.pagina.locator('button.emision').click();

    const enFoot = centroDe('foot');
    const enMoltrex = centroDe('com.dorvel.moltrex');
    let visto = null;
    const rojo = await hasta(async () => {
      visto = (await colorEnLaEmision(beto, ...enFoot)) ?? visto;
      return visto && parecido(visto, ROJO) ? visto : null;
    }, { ms: 20000, que: 'el rojo de foot en lo que recibe Beto' }).catch((error) => {
      throw new Error(`${error.message}; visto: ${visto}`);
    });
    // The host's own window, beside it, is no red: the frame is the screen, not a flat colour.
    const alLado = await colorEnLaEmision(beto, ...enMoltrex);
    const tamano = await evaluar(beto, () => {
      const video = document.querySelector('.abierta video');
      return `${video.videoWidth}x${video.videoHeight}`;
    });
    console.log(`fotograma ${tamano}; foot (${enFoot.map((f) => f.toFixed(2))}): ${rojo}; moltrex (${enMoltrex.map((f) => f.toFixed(2))}): ${alLado}`);
    assert.ok(!parecido(alLado, ROJO), `la ventana de moltrex llega roja: ${alLado}`);

    await pulsarCompartir();
    await esperarEstado(beto, (e) => !e.participantes.some((p) => p.compartePantalla), { que: 'la pantalla, terminada' });
    assert.equal(await botonPropio(), 'Compartir pantalla');
    await hasta(() => flujosDelAnfitrion().length === 0, { ms: 5000, que: 'el flujo del anfitrión, cerrado' });
  });
});
