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
import { setTimeout as esperar } from 'node:timers/promises';
import { asegurarPila, detener, entornoDeDibujo, SILENCIO_DIGITAL_RMS, sonido } from '../comun/ayudas.mjs';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  cerrarServidorDePaginas,
  empezarAMedir,
  esperarEstado,
  esperarPantalla,
  filaDe,
  lanzarChromium,
  nivelesEntre,
  paginaConstruida,
  parteSobre,
  relojDe,
} from '../../ui/e2e/comun.mjs';
import { ejecutable, entornoConMicrofono, Escritorio, hasta } from '../escritorio/entorno.mjs';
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
    escritorio = await Escritorio.arrancar({ entorno: (extra) => entornoDeDibujo(extra) }, { entorno: entornoConMicrofono(sonido('voz-con-ruido.wav')) });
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
    const fila = filaDe(beto, nombre);
    await fila.waitFor({ timeout: 10000 });
    await fila.getByRole('button', { name: 'Entrar' }).click();
    await esperarPantalla(beto, 'llamada');
    const anfitrion = (e) => e.participantes.find((p) => !p.esLocal);
    await esperarEstado(beto, (e) => e.conectada && anfitrion(e)?.microfonoActivo, { que: 'el anfitrión en la sala' });
    assert.equal(await empezarAMedir(beto), 1);
    await esperar(2500);

    const ahora = () => relojDe(beto);
    const conSonido = async (desde, hasta_) => parteSobre(await nivelesEntre(beto, desde, hasta_), SILENCIO_DIGITAL_RMS);
    const antes = await ahora();
    await esperar(1500);
    const pulsada = await ahora();
    // Held past half a second, the desktop repeats its activation: the microphone stays open.
    await teclas.orden(`tecla ${TECLA.V} 1`);
    await esperar(2000);
    const soltada = await ahora();
    await teclas.orden(`tecla ${TECLA.V} 0`);
    await esperar(2000);
    const fin = await ahora();
    const previo = await conSonido(antes, pulsada);
    const sostenida = await conSonido(pulsada + 500, soltada);
    const despues = await conSonido(soltada + COLA_MS + 700, fin);
    assert.ok(previo < 0.05, `sonido antes de pulsar: ${previo}`);
    assert.ok(sostenida > 0.9, `sonido con V pulsada: ${sostenida}`);
    assert.ok(despues < 0.05, `sonido tras la cola: ${despues}`);

    const controlM = async () => {
      await teclas.orden(`tecla ${TECLA.CONTROL_IZQUIERDO} 1`);
      await teclas.orden(`tecla ${TECLA.M} 1`);
      await teclas.orden(`tecla ${TECLA.M} 0`);
      await teclas.orden(`tecla ${TECLA.CONTROL_IZQUIERDO} 0`);
    };
    await controlM();
    await esperarEstado(beto, (e) => anfitrion(e)?.microfonoActivo === false, { que: 'la fila del anfitrión, muda' });
    await controlM();
    await esperarEstado(beto, (e) => anfitrion(e)?.microfonoActivo === true, { que: 'la fila del anfitrión, abierta otra vez' });
    // The bound keys went to the desktop, not to the window that has the focus.
    assert.deepEqual(ventana.lineas.filter((l) => l === 'tecla v' || l === 'tecla m'), []);
  });
});
