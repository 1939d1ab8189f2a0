// Push-to-talk in the desktop host, end to end: the host in a call through the stack's front,
// with the voice fixture as its microphone and V as its push-to-talk key, while another program
// (xev) has the focus; a Chromium person in the same call measures what arrives from the host
// with an analyser on the received voice. V held by XTest: silence before, sound for the hold
// and the tail, silence after; pressed again inside the tail, no gap; the other program still
// gets the key; muted, nothing.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import {
  abrirCanalEnEscritorio,
  empezarAMedir,
  esperarEstado,
  esperarPantalla,
  filaDe,
  nivelesEntre,
  parteSobre,
  relojDe,
} from '../../ui/e2e/comun.mjs';
import { hasta, SILENCIO_DIGITAL_RMS, sonido } from '../comun/ayudas.mjs';
import { entornoConMicrofono } from './entorno.mjs';
import { suiteDeAnfitrion } from './suite.mjs';

const COLA_MS = 250;
const UMBRAL_RMS = SILENCIO_DIGITAL_RMS;

describe('pulsar para hablar en la app de escritorio', () => {
  let beto;
  let xev;
  let salidaDeXev = '';
  const nombre = `Hab${process.pid % 1000}`;
  const suite = suiteDeAnfitrion({
    entorno: () => entornoConMicrofono(sonido('voz-con-ruido.wav')),
    cerrar: () => xev?.kill(),
  });

  const ahora = () => relojDe(beto);
  const niveles = (desde, hasta_) => nivelesEntre(beto, desde, hasta_);
  const conSonido = (lista) => parteSobre(lista, UMBRAL_RMS);
  // The longest run of silent samples (20 ms apart), in samples.
  const silencioMasLargo = (lista) => {
    let mas = 0;
    let ahora_ = 0;
    for (const rms of lista) {
      ahora_ = rms > UMBRAL_RMS ? 0 : ahora_ + 1;
      mas = Math.max(mas, ahora_);
    }
    return mas;
  };

  test('la otra persona oye al anfitrión solo con V pulsada y la cola; silenciado, nada', { timeout: 180000 }, async () => {
    await abrirCanalEnEscritorio(suite.escritorio, nombre, {
      ajustes: { supresionRuido: false, atajoSilenciar: 'F8' },
      voz: { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' },
    });
    await hasta(() => suite.escritorio.evaluar(`[...document.querySelectorAll('[data-pantalla="llamada"] [role=status]')].some((p) => p.textContent.includes('Pulsar para hablar'))`), {
      ms: 20000,
      que: 'la pista de pulsar para hablar',
    });

    beto = await suite.persona(`Beto${process.pid % 1000}`);
    const fila = filaDe(beto, nombre);
    await fila.waitFor({ timeout: 10000 });
    await fila.getByRole('button', { name: 'Entrar' }).click();
    await esperarPantalla(beto, 'llamada');
    await esperarEstado(beto, (e) => e.conectada && e.participantes.some((p) => !p.esLocal && p.microfonoActivo), {
      que: 'el anfitrión en la sala',
    });
    assert.equal(await empezarAMedir(beto), 1);

    // Another program takes the focus, as a game would, and prints the keys it gets.
    xev = spawn('xev', ['-name', 'juego', '-event', 'keyboard'], { env: suite.servidorX.entorno(), stdio: ['ignore', 'pipe', 'ignore'] });
    xev.stdout.on('data', (d) => {
      salidaDeXev += d.toString();
    });
    const ventana = await hasta(() => suite.servidorX.xdotool('search', '--onlyvisible', '--name', '^juego$').trim().split('\n')[0], {
      que: 'la ventana del otro programa',
    });
    suite.servidorX.xdotool('windowactivate', '--sync', ventana);
    await esperar(2500);

    const antes = await ahora();
    await esperar(1500);
    const pulsada = await ahora();
    suite.servidorX.xdotool('keydown', 'v');
    await esperar(2000);
    const soltada = await ahora();
    suite.servidorX.xdotool('keyup', 'v');
    await esperar(2000);
    const fin = await ahora();

    // The watcher looks every 10 ms while a push-to-talk key is set, and the way to Beto takes a
    // moment both ways.
    const previo = await niveles(antes, pulsada);
    const sostenida = await niveles(pulsada + 500, soltada);
    const despues = await niveles(soltada + COLA_MS + 700, fin);
    assert.ok(conSonido(previo) < 0.05, `sonido antes de pulsar: ${conSonido(previo)}`);
    assert.ok(conSonido(sostenida) > 0.9, `sonido con V pulsada: ${conSonido(sostenida)}`);
    assert.ok(conSonido(despues) < 0.05, `sonido tras la cola: ${conSonido(despues)}`);
    assert.match(salidaDeXev, /KeyPress event[\s\S]*keysym 0x76, v\)[\s\S]*KeyRelease event[\s\S]*keysym 0x76, v\)/);

    // Pressed again inside the tail: the microphone never closes in between.
    const otraVez = await ahora();
    suite.servidorX.xdotool('keydown', 'v');
    await esperar(1000);
    suite.servidorX.xdotool('keyup', 'v');
    await esperar(COLA_MS / 2);
    suite.servidorX.xdotool('keydown', 'v');
    await esperar(1000);
    const segundaSoltada = await ahora();
    suite.servidorX.xdotool('keyup', 'v');
    await esperar(COLA_MS + 1000);
    const seguida = await niveles(otraVez + 500, segundaSoltada);
    assert.ok(silencioMasLargo(seguida) <= 2, `un hueco de ${silencioMasLargo(seguida) * 20} ms entre las dos pulsaciones`);

    // Muted with its button: nothing whatever V does.
    await suite.escritorio.evaluar(`[...document.querySelectorAll('[data-pantalla="llamada"] .barra button')].find((b) => b.textContent.includes('Silenciar')).click(); true`);
    await esperar(800);
    const mudoDesde = await ahora();
    suite.servidorX.xdotool('keydown', 'v');
    await esperar(1500);
    suite.servidorX.xdotool('keyup', 'v');
    const mudoHasta = await ahora();
    const mudo = await niveles(mudoDesde + 500, mudoHasta);
    assert.ok(conSonido(mudo) < 0.05, `sonido silenciado: ${conSonido(mudo)}`);
  });
});
