// The host drawn natively in a headless GNOME 48 session (Debian 13), where the desktop owns the
// global shortcuts: the host binds mute and push-to-talk through the GlobalShortcuts portal, GNOME
// asks once (its dialog, answered with a click on Add), and the keys, pressed through Mutter's
// RemoteDesktop while a native GTK window has the focus, reach the call: a Chromium person hears
// the host only while V is held (and the tail), and sees its row turn muted with Control+M.
//
//   bash scripts/sesion-gnome.sh node --experimental-websocket --test tests/wayland/gnome.test.mjs
//
// Run inside the session (scripts/sesion-gnome.sh, the Debian 13 stage) with the stack up.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { abrirCanalEnEscritorio, abrirPagina, cerrarPagina } from '../../ui/e2e/comun.mjs';
import { asegurarPila, detener, entornoDeDibujo, hasta, sonido } from '../comun/ayudas.mjs';
import { lanzarChromium } from '../comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { ejecutable, entornoConMicrofono, Escritorio } from '../escritorio/entorno.mjs';
import { escucharAlAnfitrion, oyeSoloMientrasPulsa, silenciaYVuelve } from '../comun/pulsar.mjs';
import { ayudante, instalarEntradaDeEscritorio, TECLA } from './gnome/ayudante.mjs';

const COLA_MS = 250;

describe('atajos en GNOME por el portal del escritorio, con una ventana Wayland nativa delante', () => {
  let teclas;
  let ventana;
  let escritorio;
  let navegador;
  let beto;

  before(async () => {
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    assert.ok(process.env.WAYLAND_DISPLAY, 'sin sesión Wayland: correr dentro de scripts/sesion-gnome.sh');
    asegurarPila();
    instalarEntradaDeEscritorio(ejecutable);
    // The input devices first: without them Mutter focuses no window.
    teclas = ayudante('teclas.py');
    await teclas.esperar('listo');
    escritorio = await Escritorio.arrancar({ entorno: (extra) => entornoDeDibujo(extra) }, {
      comoRoot: 'la sesión GNOME sin pantalla es de root: su bus, su portal y su PipeWire no atienden a otro usuario',
      entorno: entornoConMicrofono(sonido('voz-con-ruido.wav')) });
    // The native window comes last and takes the focus, as a game started after the app would.
    ventana = ayudante('ventana.py');
    await ventana.esperar('foco 1');
    // The other person is on a machine of their own: not in this desktop session (its sound
    // server among it).
    const { WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...fuera } = entornoDeDibujo();
    navegador = await lanzarChromium(undefined, { entorno: fuera });
  });
  after(async () => {
    if (beto) await cerrarPagina(beto);
    await navegador?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    await detener(ventana?.proceso);
    await detener(teclas?.proceso);
  });

  const invocar = (nombre, argumentos = {}) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(nombre)}, ${JSON.stringify(argumentos)})
      .then((r) => ({ ok: r }), (e) => ({ error: e.message }))`);

  test('the desktop binds the keys once asked; they reach the call from any window', { timeout: 240000 }, async () => {
    assert.match(escritorio.salida, /moltrex: atajos: portal/);
    const nombre = `Gno${process.pid % 1000}`;
    await abrirCanalEnEscritorio(escritorio, nombre, {
      ajustes: { supresionRuido: false, atajoSilenciar: 'Control+KeyM' },
      voz: { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' },
    });

    // GNOME asks the first time: its dialog, answered as the user would.
    await teclas.orden('anadir 20', 30000);
    const forma = await hasta(async () => {
      const r = await invocar('forma_de_atajos');
      return r.ok?.disparadores?.silenciar && r.ok?.disparadores?.hablar ? r.ok : null;
    }, { ms: 15000, que: 'las teclas que el escritorio dio' });
    assert.equal(forma.forma, 'portal');
    assert.equal(forma.pendiente, false);
    assert.equal(forma.error, undefined);
    // The call shows the keys the desktop reports, not the recorded ones.
    const tecla = await escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] .barra kbd')?.textContent ?? ''`);
    assert.equal(tecla, forma.disparadores.silenciar);
    await ventana.esperar('foco 1', 10000);

    beto = await abrirPagina(navegador, paginaConstruida(), `Beto${process.pid % 1000}`);
    await escucharAlAnfitrion(beto, nombre);

    await oyeSoloMientrasPulsa(beto, { pulsar: () => teclas.orden(`tecla ${TECLA.V} 1`), soltar: () => teclas.orden(`tecla ${TECLA.V} 0`), colaMs: COLA_MS });

    const controlM = async () => {
      await teclas.orden(`tecla ${TECLA.CONTROL_IZQUIERDO} 1`);
      await teclas.orden(`tecla ${TECLA.M} 1`);
      await teclas.orden(`tecla ${TECLA.M} 0`);
      await teclas.orden(`tecla ${TECLA.CONTROL_IZQUIERDO} 0`);
    };
    await silenciaYVuelve(beto, controlM);
    // The bound keys went to the desktop, not to the window that has the focus.
    assert.deepEqual(ventana.lineas.filter((l) => l === 'tecla v' || l === 'tecla m'), []);
  });
});
