// Makes the voice-activity threshold's fixture: a fan's steady hum alone for two seconds, a
// spoken phrase over it, and the hum alone again for two seconds; 48 kHz mono 16-bit. The hum
// peaks at -30 dBFS and the speech at -3 dBFS, so a threshold between them lets only the speech
// through.
//
//   node tests/sonidos/hacer-umbral.mjs
//
// Needs espeak-ng and sox. The output is committed; run again only to change it.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { aqui, COMUN as comun, enCarpetaTemporal, FRECUENCIA, SIN_SILENCIO_A_LOS_LADOS, sox } from './taller.mjs';

enCarpetaTemporal((f) => {
  execFileSync('espeak-ng', ['-v', 'es', '-s', '175', '-w', f('frase.wav'), 'Vamos por la izquierda, cubridme.']);
  sox(f('frase.wav'), ...comun, f('frase-48.wav'), ...SIN_SILENCIO_A_LOS_LADOS, 'rate', '-v', String(FRECUENCIA), 'gain', '-n', '-3');
  // Two seconds of nothing before the phrase and after it.
  sox(f('frase-48.wav'), ...comun, f('voz.wav'), 'pad', '2', '2');
  const duracion = execFileSync('soxi', ['-D', f('voz.wav')]).toString().trim();
  sox('-n', ...comun, f('ventilador.wav'), 'synth', duracion, 'brownnoise', 'synth', duracion, 'sine', 'mix', '120', 'lowpass', '1500', 'highpass', '60', 'gain', '-n', '-30');
  sox('-m', '-v', '1', f('voz.wav'), '-v', '1', f('ventilador.wav'), ...comun, join(aqui, 'umbral.wav'));
});
