// The voice-activity threshold between real pages through the stack's front: Ana's microphone is
// the threshold's fixture (a fan's hum alone, a phrase over it, the hum alone again), with the
// threshold between the hum and the speech; Beto measures what arrives with an analyser on her
// voice. With the threshold, the hum alone arrives as silence and the speech arrives; without
// it, as a control in the same run, the hum arrives too.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as esperar } from 'node:timers/promises';
import { SILENCIO_DIGITAL_RMS, sonido } from '../../tests/comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import {
  abrirCanal,
  empezarAMedir,
  entrarEn,
  esperarEstado,
  evaluar,
  nivelesEntre,
  nombreUnico,
  parteSobre,
  relojDe,
  suiteDeNavegador,
} from './comun.mjs';

// The hum's level on the meter is about 0.36 (-38 dBFS), the speech's well above 0.6.
const UMBRAL = 0.5;
// The speech at Beto's end, well above the hum's.
const HABLA_RMS = 0.02;
// Over a whole loop of the fixture (5.9 s) and then some.
const MEDIDA_MS = 8000;

let conFixtura;
const suite = suiteDeNavegador({
  preparar: async () => {
    conFixtura = await lanzarChromiumConMicrofono(sonido('umbral.wav'));
  },
});
after(async () => {
  await conFixtura?.close();
});

describe('umbral de actividad de voz', () => {
  it(
    'with the threshold the hum alone arrives as silence and the speech arrives; without it the hum arrives',
    { timeout: 120000 },
    async (t) => {
      const beto = await suite.usuario(nombreUnico('Beto'));
      await abrirCanal(beto);
      const ana = await suite.usuario(nombreUnico('Ana'), { nav: conFixtura });

      // Ana joins with `umbral` stored, and Beto measures her voice for a while.
      async function medirConUmbral(umbral) {
        await evaluar(
          ana,
          (valor) => {
            localStorage.setItem('moltrex.voz', JSON.stringify({ umbral: valor, supresion: 'ninguna' }));
          },
          umbral,
        );
        await entrarEn(ana, beto.nombre, 2);
        await esperarEstado(beto, (e) => e.participantes.some((p) => p.nombre === ana.nombre && p.microfonoActivo), {
          que: 'Ana en la sala con el micrófono abierto',
        });
        await esperar(1500);
        assert.equal(await empezarAMedir(beto), 1);
        const desde = await relojDe(beto);
        await esperar(MEDIDA_MS);
        const niveles = await nivelesEntre(beto, desde, desde + MEDIDA_MS);
        await ana.pagina.getByRole('button', { name: 'Salir' }).click();
        await esperarEstado(beto, (e) => !e.participantes.some((p) => p.nombre === ana.nombre), { que: 'Ana fuera' });
        return { silencio: 1 - parteSobre(niveles, SILENCIO_DIGITAL_RMS), habla: parteSobre(niveles, HABLA_RMS) };
      }

      const con = await medirConUmbral(UMBRAL);
      const sin = await medirConUmbral(null);
      const cifras = JSON.stringify({ con, sin });
      t.diagnostic(`partes de silencio y de voz en lo que oye Beto: ${cifras}`);
      // The hum alone lasts 4 of every 5.9 s, and the path closes half a second into it.
      assert.ok(con.silencio > 0.3, `con umbral, silencio en ${cifras}`);
      assert.ok(sin.silencio < 0.05, `sin umbral, silencio en ${cifras}`);
      // The speech gets through as it does without the threshold.
      assert.ok(con.habla > 0.1 && con.habla > sin.habla * 0.7, `la voz pasa: ${cifras}`);
    },
  );
});
