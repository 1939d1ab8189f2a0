// A screen share from the host drawn natively in a headless GNOME 48 session (Debian 13), where
// the engine cannot capture the screen: the host asks the desktop's screen-cast portal, the user
// chooses a game's window in GNOME's own dialog, and a Chromium person receives that window (red
// at the centre of the frame) with the game's sound (440 Hz) and without the call's voices
// (1 kHz). A cancelled dialog shares nothing and says nothing; a share that ends leaves no
// stream of the host's in PipeWire and no virtual microphone.
//
//   bash scripts/sesion-gnome.sh node --experimental-websocket --test tests/wayland/gnome-pantalla.test.mjs
//
// Run inside the session (scripts/sesion-gnome.sh, the Debian 13 stage) with the stack up.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  colorEnLaEmision,
  entrarEn,
  esperarEstado,
  parecido,
} from '../../ui/e2e/comun.mjs';
import { asegurarPila, detener, entornoDeDibujo, hasta } from '../comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../comun/chromium.mjs';
import { invitacionDeLaPila } from '../comun/frente.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { ejecutable, Escritorio } from '../escritorio/entorno.mjs';
import { escribirTono, JUEGO_HZ, oyeElJuegoSinLasVoces, sinRestosEnElServidor, VOZ_HZ } from '../comun/sonidoDePantalla.mjs';
import { ayudante, instalarEntradaDeEscritorio } from './gnome/ayudante.mjs';

const ROJO = [255, 0, 0];
const carpeta = mkdtempSync(join(tmpdir(), 'moltrex-pantalla-'));
const tonoDelJuego = escribirTono(join(carpeta, 'juego.wav'), JUEGO_HZ);
const vozDeBeto = escribirTono(join(carpeta, 'voz.wav'), VOZ_HZ);

describe('compartir pantalla en GNOME por el portal del escritorio, con el sonido del juego', () => {
  let teclas;
  let juego;
  let sonidoDelJuego;
  let escritorio;
  let navegador;
  let beto;

  before(async () => {
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    assert.ok(process.env.WAYLAND_DISPLAY, 'sin sesión Wayland: correr dentro de scripts/sesion-gnome.sh');
    asegurarPila();
    instalarEntradaDeEscritorio(ejecutable);
    teclas = ayudante('teclas.py');
    await teclas.esperar('listo');
    // The engine's real devices: the share's sound is a device of the session's PipeWire.
    escritorio = await Escritorio.arrancar({ entorno: (extra) => entornoDeDibujo(extra) }, {
      comoRoot: 'la sesión GNOME sin pantalla es de root: su bus, su portal y su PipeWire no atienden a otro usuario',
      entorno: { MOLTREX_INVITACION: invitacionDeLaPila().codigo } });
    // The game comes last, as a game started after the app would: a red native window, and its
    // sound through the session's sound server.
    juego = ayudante('ventana.py', ['--roja']);
    await juego.esperar('foco 1');
    sonidoDelJuego = spawn('paplay', [tonoDelJuego], { env: entornoDeDibujo(), stdio: 'ignore' });
    const { WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...fuera } = entornoDeDibujo();
    navegador = await lanzarChromiumConMicrofono(vozDeBeto, { entorno: fuera });
  });
  after(async () => {
    // What the host said of its share, for a failure's reader.
    console.log((escritorio?.salida ?? '').split('\n').filter((l) => /moltrex: |DEPURA/.test(l)).join('\n'));
    if (beto) await cerrarPagina(beto);
    await navegador?.close();
    await cerrarServidorDePaginas();
    await escritorio?.cerrar();
    await detener(sonidoDelJuego);
    await detener(juego?.proceso);
    await detener(teclas?.proceso);
  });

  const invocar = (nombre, argumentos = {}) =>
    escritorio.evaluar(`window.__moltrex.invocar(${JSON.stringify(nombre)}, ${JSON.stringify(argumentos)})`);
  // The host's own stream of a share in the session's PipeWire (what consumes the portal's node).
  const flujosDelAnfitrion = () =>
    JSON.parse(execFileSync('pw-dump', { env: entornoDeDibujo(), encoding: 'utf8' })).filter((o) => o.info?.props?.['node.name'] === 'moltrex-pantalla');
  // A click in the page itself: the host's window is no X11 window here.
  const pulsarCompartir = () => escritorio.evaluar(`document.querySelector('.propia button').click()`);
  const botonPropio = () => escritorio.evaluar(`document.querySelector('.propia button').textContent.trim()`);

  test('the desktop asks; the chosen window and the game reach the call', { timeout: 240000 }, async () => {
    assert.equal((await invocar('forma_de_compartir')).forma, 'escritorio');
    const nombre = `Gno${process.pid % 1000}`;
    await abrirCanalEnEscritorio(escritorio, nombre);
    // The call's shortcuts first: GNOME asks for them once a session, in a dialog of its own
    // (not again after the shortcut suite in the same session).
    await teclas.orden('anadir 8', 15000).catch(() => {});
    beto = await abrirPagina(navegador, paginaConstruida(), `Beto${process.pid % 1000}`);
    await entrarEn(beto, nombre, 2);

    // Cancelled in the desktop's dialog: nothing shared, nothing said.
    await pulsarCompartir();
    await teclas.orden('cancelar', 30000);
    await hasta(async () => (await escritorio.evaluar(`document.querySelectorAll('.aviso-eleccion').length`)) === 0 && (await botonPropio()) === 'Compartir pantalla', { que: 'nada compartido' });
    assert.deepEqual(flujosDelAnfitrion(), []);

    await pulsarCompartir();
    await teclas.orden('compartir juego', 30000);
    await esperarEstado(beto, (e) => e.participantes.some((p) => !p.esLocal && p.compartePantalla && p.pantallaConAudio), {
      ms: 20000,
      que: 'la pantalla del anfitrión, con sonido',
    });
    assert.equal(await botonPropio(), 'Dejar de compartir');
    await beto.pagina.locator('button.emision').click();
    let visto = null;
    const centro = await hasta(async () => {
      visto = (await colorEnLaEmision(beto)) ?? visto;
      return visto && parecido(visto, ROJO) ? visto : null;
    }, { ms: 20000, que: 'el rojo del juego en lo que recibe Beto' }).catch((error) => {
      throw new Error(`${error.message}; visto: ${visto}`);
    });
    console.log(`# centro del fotograma recibido: ${centro}`);
    const niveles = await oyeElJuegoSinLasVoces(beto);
    console.log(`# juego ${niveles.juego.toFixed(1)} dB, voces ${niveles.voces.toFixed(1)} dB en el sonido de la pantalla`);

    await pulsarCompartir();
    await esperarEstado(beto, (e) => !e.participantes.some((p) => p.compartePantalla), { que: 'la pantalla, terminada' });
    await hasta(() => flujosDelAnfitrion().length === 0, { ms: 5000, que: 'el flujo del anfitrión, cerrado' });
    sinRestosEnElServidor(entornoDeDibujo());
  });

  test('a new document, and the app killed, end what a share held', { timeout: 240000 }, async () => {
    const compartir = async () => {
      await pulsarCompartir();
      await teclas.orden('compartir juego', 30000);
      await hasta(async () => (await botonPropio()) === 'Dejar de compartir' && flujosDelAnfitrion().length === 1, { ms: 20000, que: 'compartiendo' });
    };
    const nada = () =>
      hasta(
        () => {
          if (flujosDelAnfitrion().length > 0) return false;
          sinRestosEnElServidor(entornoDeDibujo());
          return true;
        },
        { ms: 10000, que: 'ni flujo ni micrófono virtual del anfitrión' },
      );

    await compartir();
    await escritorio.evaluar('location.reload()');
    await nada();

    await abrirCanalEnEscritorio(escritorio, `Gno${process.pid % 1000}b`);
    await compartir();
    escritorio.proceso.kill('SIGKILL');
    await detener(escritorio.proceso);
    await nada();
  });
});
