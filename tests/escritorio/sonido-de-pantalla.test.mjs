// The game's sound in a share of the desktop host under X11, with the desktop's PipeWire (and
// its PulseAudio layer), as on a Debian 12 desktop: another program plays the game (440 Hz)
// while the call plays the other person's voice (1 kHz); the person receives the host's share
// with the game and not the voices, and nothing of the host's stays in the sound server after
// the share ends, nor after the host is killed and started again.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { esperarEstado, nombreUnico } from '../../ui/e2e/comun.mjs';
import { arbol, detener, hasta } from '../comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../comun/chromium.mjs';
import { entornoDeLaPila, Escritorio } from './entorno.mjs';
import { escribirTono, hastaSinRestos, JUEGO_HZ, oyeElJuegoSinLasVoces, sinRestosEnElServidor, VOZ_HZ } from '../comun/sonidoDePantalla.mjs';
import { ServidorDeSonido } from '../comun/servidorDeSonido.mjs';
import { suiteDeAnfitrion } from './suite.mjs';

const carpeta = mkdtempSync(join(tmpdir(), 'moltrex-sonido-'));
const tonoDelJuego = escribirTono(join(carpeta, 'juego.wav'), JUEGO_HZ);
const vozDeBeto = escribirTono(join(carpeta, 'voz.wav'), VOZ_HZ);

// The suite's own PipeWire belongs to root, as its runtime folder does: another user's host
// could not reach it.
const POR_QUE_COMO_ROOT = 'el PipeWire propio de la prueba es de root';

describe("the game's sound in the host's share (X11, PipeWire)", () => {
  let sonido;
  let juego;
  let beto;
  const nombre = nombreUnico('Ana');
  const suite = suiteDeAnfitrion({
    comoRoot: POR_QUE_COMO_ROOT,
    // The engine's real devices, not its fake ones: the share's sound is a device of the server.
    entorno: () => ({ ...entornoDeLaPila(), ...sonido.entorno }),
    antes: async () => {
      sonido = await ServidorDeSonido.arrancar(join(carpeta, 'servidor'));
    },
    navegador: () => lanzarChromiumConMicrofono(vozDeBeto),
    preparar: async () => {
      beto = await suite.personaEnElCanal(nombre, nombreUnico('Beto'), { abrir: () => suite.escritorio.clic('main > button:last-child') });
    },
    cerrar: async () => {
      await detener(juego);
      await sonido?.cerrar();
    },
  });

  // Whether a process of the host plays into the sound server (the call's voices).
  const reproduceElAnfitrion = () => {
    const propios = new Set(arbol(suite.escritorio.proceso.pid).map(String));
    const objetos = JSON.parse(execFileSync('pw-dump', { env: sonido.entorno, encoding: 'utf8' }));
    return objetos.some((o) => o.info?.props?.['media.class'] === 'Stream/Output/Audio' && propios.has(String(o.info.props['application.process.id'])));
  };

  // The share button; where the engine lets the host ask (Qt 6.7 and later), the whole screen
  // from the list it offers.
  const compartir = async () => {
    await suite.escritorio.clic('.propia button');
    const forma = await suite.escritorio.evaluar(`window.__moltrex.invocar('forma_de_compartir', {})`);
    if (forma.forma !== 'selector') return;
    await hasta(() => suite.escritorio.evaluar(`!!document.querySelector('.selector .fuente[data-tipo="pantalla"]')`), { que: 'la lista de lo que se puede compartir' });
    await suite.escritorio.clic('.selector .fuente[data-tipo="pantalla"]');
  };

  const compartiendoConSonido = () =>
    esperarEstado(beto, (e) => e.participantes.some((p) => !p.esLocal && p.compartePantalla && p.pantallaConAudio), {
      ms: 20000,
      que: 'la pantalla del anfitrión, con sonido',
    });

  it('carries the game and not the voices; the panel tells no Windows story', { timeout: 120000 }, async () => {
    juego = spawn('paplay', [tonoDelJuego], { env: sonido.entorno, stdio: 'ignore' });
    await compartir();
    await compartiendoConSonido();
    assert.equal(await suite.escritorio.evaluar(`document.querySelector('.propia .rotulo')?.textContent.trim() ?? ''`), '');
    await beto.pagina.locator('button.emision').click();
    // The host plays Beto's voice all along, into the same server: it must not come back in
    // the share.
    await hasta(() => reproduceElAnfitrion(), { ms: 10000, que: 'las voces de la llamada, sonando en el anfitrión' });
    const niveles = await oyeElJuegoSinLasVoces(beto);
    console.log(`# juego ${niveles.juego.toFixed(1)} dB, voces ${niveles.voces.toFixed(1)} dB en el sonido de la pantalla`);

    await suite.escritorio.clic('.propia button');
    await esperarEstado(beto, (e) => !e.participantes.some((p) => p.compartePantalla), { que: 'la pantalla, terminada' });
    await hastaSinRestos(sonido.entorno, 'el servidor de sonido sin restos');
  });

  it('a host killed while it shares leaves nothing, and shares again after it starts', { timeout: 120000 }, async () => {
    await compartir();
    await compartiendoConSonido();
    suite.escritorio.proceso.kill('SIGKILL');
    await detener(suite.escritorio.proceso);
    await hastaSinRestos(sonido.entorno, 'el servidor de sonido sin restos tras matar la app');
    // Started again, it offers the sound and has made nothing before a share asks for it.
    suite.escritorio = await Escritorio.arrancar(suite.servidorX, { comoRoot: POR_QUE_COMO_ROOT, datos: suite.escritorio.datos, entorno: { ...entornoDeLaPila(), ...sonido.entorno } });
    const forma = await suite.escritorio.evaluar(`window.__moltrex.invocar('forma_de_compartir', {})`);
    assert.deepEqual(forma.sonido, { disponible: true, motivo: '' });
    sinRestosEnElServidor(sonido.entorno);
  });
});
