// Makes the noisy-microphone fixture: Spanish speech (espeak-ng) with pauses, mixed by sox with
// keyboard-like clicks and a fan's hum, 48 kHz mono 16-bit, and beside it the speech's and the
// pauses' spans (from the clean speech, before the noise), which the measurements read.
//
//   node tests/sonidos/hacer.mjs
//
// Needs espeak-ng and sox. The output is committed; run again only to change it.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { aqui, COMUN as comun, enCarpetaTemporal, FRECUENCIA, SIN_SILENCIO_A_LOS_LADOS, sox } from './taller.mjs';

const DURACION = 5; // seconds
enCarpetaTemporal((f) => {
  // Two phrases with a pause before, between and after them.
  const frases = ['Vamos por la izquierda, cubridme.', 'Dos detrás de la caja.'];
  frases.forEach((frase, i) => {
    execFileSync('espeak-ng', ['-v', 'es', '-s', '175', '-w', f(`frase${i}.wav`), frase]);
    // Without espeak-ng's own silence at either end.
    sox(f(`frase${i}.wav`), ...comun, f(`frase${i}-48.wav`), ...SIN_SILENCIO_A_LOS_LADOS, 'gain', '-6', 'rate', '-v', String(FRECUENCIA));
  });
  sox('-n', ...comun, f('pausa-inicio.wav'), 'trim', '0', '0.7');
  sox('-n', ...comun, f('pausa-medio.wav'), 'trim', '0', '0.9');
  sox(f('pausa-inicio.wav'), f('frase0-48.wav'), f('pausa-medio.wav'), f('frase1-48.wav'), ...comun, f('voz-suelta.wav'));
  // Exactly DURACION seconds, the speech peaking at -3 dBFS.
  sox(f('voz-suelta.wav'), ...comun, f('voz.wav'), 'gain', '-n', '-3', 'pad', '0', String(DURACION), 'trim', '0', String(DURACION));

  // A fan: brown noise with a low hum, steady, its peaks at -30 dBFS.
  sox('-n', ...comun, f('ventilador.wav'), 'synth', String(DURACION), 'brownnoise', 'synth', String(DURACION), 'sine', 'mix', '120', 'lowpass', '1500', 'highpass', '60', 'gain', '-n', '-30');
  // A key press: a short bright burst that dies within 15 ms, its peak at -18 dBFS.
  sox('-n', ...comun, f('tecla.wav'), 'synth', '0.015', 'whitenoise', 'gain', '-20', 'highpass', '1200', 'fade', 'q', '0', '0.015', '0.013', 'gain', '-n', '-18');
  // Key presses at uneven times all through the fixture, over speech and pauses alike.
  const instantes = [];
  for (let t = 0.07, i = 0; t < DURACION - 0.05; i++) {
    instantes.push(t);
    t += 0.11 + ((i * 37) % 13) * 0.013;
  }
  const teclas = instantes.map((t, i) => {
    sox(f('tecla.wav'), ...comun, f(`tecla${i}.wav`), 'pad', t.toFixed(3), '0');
    return f(`tecla${i}.wav`);
  });
  // sox mixes at most a few hundred inputs; these are tens.
  sox('-m', ...teclas, ...comun, f('teclas.wav'), 'pad', '0', String(DURACION), 'trim', '0', String(DURACION), 'vol', String(teclas.length));
  sox('-m', '-v', '1', f('voz.wav'), '-v', '1', f('ventilador.wav'), '-v', '1', f('teclas.wav'), ...comun, join(aqui, 'voz-con-ruido.wav'), 'trim', '0', String(DURACION));

  // The spans, in samples, from the clean speech's level in 10 ms windows: speech where it is
  // within 35 dB of its loudest window; a pause is a run of at least 300 ms without speech, less
  // 60 ms at each edge; speech spans are the runs of speech windows, less 20 ms at each edge.
  sox(f('voz.wav'), '-t', 'f32', '-e', 'floating-point', f('voz.f32'));
  const crudo = readFileSync(f('voz.f32'));
  const voz = new Float32Array(crudo.buffer, crudo.byteOffset, crudo.length / 4);
  const VENTANA = FRECUENCIA / 100;
  const niveles = [];
  for (let i = 0; i + VENTANA <= voz.length; i += VENTANA) {
    let suma = 0;
    for (let j = i; j < i + VENTANA; j++) suma += voz[j] * voz[j];
    niveles.push(10 * Math.log10(suma / VENTANA + 1e-20));
  }
  const maximo = Math.max(...niveles);
  const hablado = niveles.map((n) => n > maximo - 35);
  const tramos = (valor) => {
    const salida = [];
    let inicio = -1;
    hablado.forEach((h, i) => {
      if (h === valor && inicio < 0) inicio = i;
      if (h !== valor && inicio >= 0) {
        salida.push([inicio, i]);
        inicio = -1;
      }
    });
    if (inicio >= 0) salida.push([inicio, hablado.length]);
    return salida;
  };
  const pausas = tramos(false)
    .filter(([a, b]) => b - a >= 30)
    .map(([a, b]) => [(a + 6) * VENTANA, (b - 6) * VENTANA]);
  // Speech: the spans between the pauses (short gaps inside a phrase count as speech).
  const habla = [];
  let desde = 0;
  for (const [a, b] of tramos(false).filter(([x, y]) => y - x >= 30)) {
    if (a > desde) habla.push([(desde + 2) * VENTANA, (a - 2) * VENTANA]);
    desde = b;
  }
  if (desde < hablado.length) habla.push([(desde + 2) * VENTANA, (hablado.length - 2) * VENTANA]);
  const datos = { frecuencia: FRECUENCIA, muestras: DURACION * FRECUENCIA, pausas, habla };
  writeFileSync(join(aqui, 'voz-con-ruido.json'), JSON.stringify(datos, null, 2) + '\n');
  console.log(JSON.stringify(datos));
});
