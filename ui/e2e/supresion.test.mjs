// The strong noise suppression end to end in Chromium: the fixture (tests/sonidos/) as the
// microphone, the page's own processor chain, and the energy of what a call would send in the
// fixture's pauses and speech with each suppression, in one run; the page's policy with and
// without what the suppression needs; leaving and entering again. No server is involved.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import {
  abrir,
  construirPagina,
  GUIONES_DE_LA_SUPRESION,
  lanzarChromium,
  politicaDeLaPagina,
  servir,
} from '../../bench/supresion/comun.mjs';
import { medirEnergias } from '../../bench/supresion/energia.mjs';

describe('supresión de ruido fuerte en Chromium', () => {
  let energias;
  before(async () => {
    energias = await medirEnergias();
  });

  // Against "ninguna", same run: [mode, figure, at most, at least] (dB).
  const exigencias = [
    ['fuerte', 'pausas', -15, -Infinity],
    ['fuerte', 'habla', 3, -3],
    ['navegador', 'habla', 3, -3],
  ];
  for (const [modo, figura, maximo, minimo] of exigencias) {
    it(`${modo}: ${figura} entre ${minimo} y ${maximo} dB respecto de ninguna`, () => {
      for (const m of [modo, 'ninguna']) {
        // A recording that does not line up with the fixture measures nothing.
        assert.ok(energias[m].correlacion > 0.6, `${m}: la grabación no se alinea con la fixtura (${energias[m].correlacion})`);
      }
      const diferencia = energias[modo][figura] - energias.ninguna[figura];
      assert.ok(diferencia <= maximo && diferencia >= minimo, `${modo} − ninguna en ${figura}: ${diferencia.toFixed(1)} dB`);
    });
  }

  it('la fuerte quita de las pausas más que la del navegador', () => {
    assert.ok(energias.fuerte.pausas < energias.navegador.pausas - 6, JSON.stringify(energias));
  });

  it('la página no rompió su política ni dio errores', () => {
    assert.deepEqual(energias.violaciones, []);
    assert.deepEqual(
      energias.consola.filter((l) => /^(error|pageerror)/.test(l)),
      [],
    );
  });
});

describe('la política de la página y la supresión fuerte', () => {
  let carpeta;
  before(async () => {
    carpeta = await construirPagina();
  });
  after(() => rmSync(carpeta, { recursive: true, force: true }));

  // [extra script-src sources, compiles the model, worklet from blob:, the processor runs].
  const casos = [
    [[], 'no', 'no', 'no'],
    [["'wasm-unsafe-eval'"], 'ok', 'no', 'no'],
    [GUIONES_DE_LA_SUPRESION, 'ok', 'ok', 'ok'],
  ];
  for (const [guiones, compilar, blob, procesador] of casos) {
    it(`script-src 'self' ${guiones.join(' ')} → compila ${compilar}, worklet ${blob}, procesador ${procesador}`, async () => {
      const servidor = await servir(carpeta, politicaDeLaPagina({ guiones }));
      const navegador = await lanzarChromium();
      try {
        const pagina = await abrir(navegador, servidor.url);
        const r = await pagina.evaluate(() => window.supresion.politica());
        const resumen = (v) => (v === 'ok' ? 'ok' : 'no');
        assert.deepEqual(
          [resumen(r.compilar), resumen(r['worklet blob:']), resumen(r.procesador)],
          [compilar, blob, procesador],
          JSON.stringify(r),
        );
      } finally {
        await navegador.close();
        await servidor.cerrar();
      }
    });
  }

  it('al reiniciarse con otra pista de micrófono, termina la salida anterior y la nueva suena', async () => {
    const servidor = await servir(carpeta, politicaDeLaPagina({ guiones: GUIONES_DE_LA_SUPRESION }));
    const navegador = await lanzarChromium();
    try {
      const pagina = await abrir(navegador, servidor.url);
      assert.deepEqual(await pagina.evaluate(() => window.supresion.reinicio()), { anteriorTerminada: true, nuevaViva: true, suena: true });
    } finally {
      await navegador.close();
      await servidor.cerrar();
    }
  });

  it('salir y entrar cinco veces no deja pistas vivas, cierra el contexto propio y deja el del cliente', async () => {
    const servidor = await servir(carpeta, politicaDeLaPagina({ guiones: GUIONES_DE_LA_SUPRESION }));
    const navegador = await lanzarChromium();
    try {
      const pagina = await abrir(navegador, servidor.url);
      const r = await pagina.evaluate(() => window.supresion.ciclos(5));
      const cliente = 'del cliente running';
      const propio = 'propio closed';
      assert.deepEqual(r, { vivas: 0, contextos: [cliente, propio, cliente, propio, cliente] });
    } finally {
      await navegador.close();
      await servidor.cerrar();
    }
  });
});
