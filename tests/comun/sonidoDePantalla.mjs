// What the suites of a share's sound share: tones written as WAV files (the game's and the other
// person's voice), the spectrum of what a Chromium person receives, and the check that the sound
// server keeps nothing of the host's once a share is over.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { evaluar } from '../../ui/e2e/comun.mjs';
import { hasta } from './ayudas.mjs';

export const JUEGO_HZ = 440;
export const VOZ_HZ = 1000;
// The node the host makes for a share's sound, as the sound server names it.
export const NODO_DEL_SONIDO = 'moltrex-sonido-de-la-pantalla';

// A mono 16-bit WAV of `segundos` of a sine of `hz` at half of full scale.
export function escribirTono(ruta, hz, segundos = 120, muestreo = 48000) {
  const muestras = segundos * muestreo;
  const datos = Buffer.alloc(44 + muestras * 2);
  datos.write('RIFF', 0);
  datos.writeUInt32LE(36 + muestras * 2, 4);
  datos.write('WAVEfmt ', 8);
  datos.writeUInt32LE(16, 16);
  datos.writeUInt16LE(1, 20);
  datos.writeUInt16LE(1, 22);
  datos.writeUInt32LE(muestreo, 24);
  datos.writeUInt32LE(muestreo * 2, 28);
  datos.writeUInt16LE(2, 32);
  datos.writeUInt16LE(16, 34);
  datos.write('data', 36);
  datos.writeUInt32LE(muestras * 2, 40);
  for (let i = 0; i < muestras; i++) {
    datos.writeInt16LE(Math.round(16384 * Math.sin((2 * Math.PI * hz * i) / muestreo)), 44 + i * 2);
  }
  writeFileSync(ruta, datos);
  return ruta;
}

// For each sound the person's page plays (its <audio> elements), the level in dB at each of
// `frecuencias`, averaged over `ms`: the strongest bin within 10 Hz of each.
export function espectrosRecibidos(persona, frecuencias = [JUEGO_HZ, VOZ_HZ], ms = 3000) {
  return evaluar(
    persona,
    async ([buscadas, duracion]) => {
      const contexto = new AudioContext();
      const analizadores = [...document.querySelectorAll('body > audio')]
        .filter((a) => a.srcObject instanceof MediaStream && a.srcObject.getAudioTracks().length > 0)
        .map((a) => {
          const analizador = contexto.createAnalyser();
          analizador.fftSize = 8192;
          analizador.smoothingTimeConstant = 0;
          contexto.createMediaStreamSource(a.srcObject).connect(analizador);
          return analizador;
        });
      const sumas = analizadores.map(() => buscadas.map(() => 0));
      const bins = new Float32Array(8192 / 2);
      const veces = Math.floor(duracion / 100);
      for (let vez = 0; vez < veces; vez++) {
        await new Promise((r) => setTimeout(r, 100));
        analizadores.forEach((analizador, i) => {
          analizador.getFloatFrequencyData(bins);
          const ancho = contexto.sampleRate / analizador.fftSize;
          buscadas.forEach((hz, j) => {
            let maximo = -Infinity;
            for (let b = Math.floor((hz - 10) / ancho); b <= Math.ceil((hz + 10) / ancho); b++) maximo = Math.max(maximo, bins[b]);
            // Below the analyser's floor counts as the floor.
            sumas[i][j] += Math.max(maximo, -160);
          });
        });
      }
      await contexto.close();
      return sumas.map((fila) => fila.map((s) => s / veces));
    },
    [frecuencias, ms],
  );
}

// The person hears the game in the host's share and not the call's own voices: some sound it
// plays carries JUEGO_HZ at least 40 dB over VOZ_HZ, within `ms` of the share's start (its
// sound arrives a moment after its picture). Gives the levels.
export async function oyeElJuegoSinLasVoces(persona, ms = 15000) {
  const limite = Date.now() + ms;
  let espectros = [];
  while (Date.now() < limite) {
    espectros = await espectrosRecibidos(persona);
    const juego = espectros.find(([j, v]) => j > -60 && j - v >= 40);
    if (juego) return { juego: juego[0], voces: juego[1], todos: espectros };
  }
  assert.fail(`ningún sonido recibido lleva el juego sin las voces: ${JSON.stringify(espectros)}`);
}

// Nothing of the host's is left in the sound server: no node of its share's sound (its links go
// with it), and no source of that name through the PulseAudio layer.
export function sinRestosEnElServidor(entorno) {
  const objetos = JSON.parse(execFileSync('pw-dump', { env: entorno, encoding: 'utf8' }));
  const nuestros = objetos.filter((o) => o.info?.props?.['node.name'] === NODO_DEL_SONIDO);
  assert.deepEqual(nuestros.map((o) => o.id), [], 'quedó el nodo del sonido de la pantalla');
  const fuentes = execFileSync('pactl', ['list', 'short', 'sources'], { env: entorno, encoding: 'utf8' });
  assert.ok(!fuentes.includes(NODO_DEL_SONIDO), `pactl aún lo lista:\n${fuentes}`);
}

// Waits up to `ms` for the sound server to hold nothing of the host's (what it made goes a
// moment after the share or the app does).
export const hastaSinRestos = (entorno, que, ms = 5000) =>
  hasta(
    () => {
      try {
        sinRestosEnElServidor(entorno);
        return true;
      } catch {
        return false;
      }
    },
    { ms, que },
  );
