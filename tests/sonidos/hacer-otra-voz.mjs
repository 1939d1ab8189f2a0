// Makes the second voice fixture, for a second person who must be heard in the same call as the
// first (voz-con-ruido.wav): other phrases in another voice, with short pauses only, so that
// the media server counts it as speech most of the time; 48 kHz mono 16-bit, the speech peaking
// at -3 dBFS, about 4 s. A page's capture cancels the echo of what the page plays, so the two people
// in a call must not speak alike: each would be taken for the echo of the other.
//
//   node tests/sonidos/hacer-otra-voz.mjs
//
// Needs espeak-ng and sox. The output is committed; run again only to change it.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { aqui, COMUN as comun, enCarpetaTemporal, FRECUENCIA, SIN_SILENCIO_A_LOS_LADOS, sox } from './taller.mjs';

enCarpetaTemporal((f) => {
  const frases = ['Cuidado, que vienen por el puente.', 'Me quedo sin balas, voy a la base.'];
  frases.forEach((frase, i) => {
    execFileSync('espeak-ng', ['-v', 'es-419', '-p', '70', '-s', '190', '-w', f(`frase${i}.wav`), frase]);
    sox(f(`frase${i}.wav`), ...comun, f(`frase${i}-48.wav`), ...SIN_SILENCIO_A_LOS_LADOS, 'rate', '-v', String(FRECUENCIA));
  });
  sox('-n', ...comun, f('pausa.wav'), 'trim', '0', '0.2');
  sox(f('frase0-48.wav'), f('pausa.wav'), f('frase1-48.wav'), f('pausa.wav'), ...comun, f('voz.wav'));
  sox(f('voz.wav'), ...comun, join(aqui, 'otra-voz.wav'), 'gain', '-n', '-3');
});
