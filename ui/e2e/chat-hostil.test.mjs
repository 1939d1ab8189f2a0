// The chat against a hostile member of a real call: Eva sends through the media client itself,
// past the app's own sender, to Ana (in a Chromium of her own, so that her page's renderer can be
// measured) and Beto. A flood of texts, a decompression bomb of a picture and a private message:
// Ana's page keeps answering, its memory stays bounded, and what she reads says what happened.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  entrarEn,
  escribirEnElChat,
  evaluar,
  mensajesDelChat,
  nombreUnico,
  suiteDeNavegador,
} from './comun.mjs';
import {
  LADO_DE_LA_BOMBA,
  mandarFotoCruda,
  memoriaDelRenderizador,
  MiB,
  pngDeCeros,
  rafagaDeTextos,
  sondear,
  vigilarMemoria,
  vigilarPagina,
  loQueVioLaPagina,
} from './ataque-al-chat.mjs';

const suite = suiteDeNavegador();

// No probe of the receiver's page may wait longer than this for its answer.
const ESPERA_MAXIMA = 500;
// The receiver's renderer, whatever it is sent, stays under this (its resident memory is about
// 250 MiB in a call; a picture of 16 megapixels takes 64 MiB while it decodes).
const MEMORIA_MAXIMA = 400 * MiB;

// The rows of `u`'s chat that match `selector` as read: their parts one after another.
const filasDe = (u, selector) =>
  evaluar(
    u,
    (s) =>
      [...document.querySelectorAll(s)].map((e) =>
        (e.children.length === 0 ? [e] : [...e.children]).map((c) => c.textContent.trim().replace(/\s+/g, ' ')).join(' '),
      ),
    selector,
  );

describe('a hostile member of the call', () => {
  let navegadorDeAna;
  let ana;
  let beto;
  let eva;

  before(async () => {
    navegadorDeAna = await lanzarChromium();
    ana = await abrirPagina(navegadorDeAna, suite.pagina, nombreUnico('Ana'));
    await abrirCanal(ana);
    beto = await suite.usuario(nombreUnico('Beto'));
    await entrarEn(beto, ana.nombre, 2);
    eva = await suite.usuario(nombreUnico('Eva'));
    await entrarEn(eva, ana.nombre, 3);
    // The server drops data for someone whose connection for receiving is not up yet: Eva
    // greets until both others read her.
    await hasta(
      async () => {
        await escribirEnElChat(eva, 'hola');
        await new Promise((r) => setTimeout(r, 1000));
        const leido = async (u) => (await mensajesDelChat(u)).includes(`${eva.nombre}: hola`);
        return (await leido(ana)) && (await leido(beto));
      },
      { ms: 20000, que: 'el saludo de Eva' },
    );
  });

  after(async () => {
    if (ana) await cerrarPagina(ana);
    await navegadorDeAna?.close();
  });

  it(
    'floods the chat with 2000 texts in a second: the page answers, mute answers, the flood is dropped and said once',
    { timeout: 90000 },
    async () => {
      const antes = (await mensajesDelChat(ana)).length;
      await vigilarPagina(ana);
      const sonda = sondear(ana);
      const memoria = vigilarMemoria(navegadorDeAna);
      const rafaga = rafagaDeTextos(eva, { cuantos: 2000, largo: 100, ms: 1000 });
      // Mute, pressed while the flood arrives, takes effect.
      await new Promise((r) => setTimeout(r, 400));
      const silencio = ana.pagina.locator('.barra button').first();
      assert.match(await silencio.textContent(), /^Silenciar/);
      await silencio.click({ timeout: 2000 });
      await hasta(async () => (await silencio.getAttribute('aria-pressed')) === 'true', { ms: 2000, que: 'silenciado' });
      assert.equal(await rafaga, 2000);
      // Whatever was still on its way.
      await new Promise((r) => setTimeout(r, 3000));
      const { mayor, veces } = await sonda.parar();
      const pico = await memoria.parar();
      const vista = await loQueVioLaPagina(ana);
      console.log(
        `# ráfaga: sonda ${mayor} ms (de ${veces}), tarea más larga ${vista.tarea} ms, hueco del reloj ${vista.hueco} ms, renderizador ${(pico / MiB).toFixed(0)} MiB`,
      );
      assert.ok(mayor <= ESPERA_MAXIMA, `una sonda esperó ${mayor} ms`);
      assert.ok(pico < MEMORIA_MAXIMA, `renderizador en ${(pico / MiB).toFixed(0)} MiB`);

      const deEva = (await mensajesDelChat(ana)).slice(antes).filter((m) => m.startsWith(`${eva.nombre}: `));
      // A burst's worth, and what the pace refills while the flood is first taken for typing.
      assert.ok(deEva.length >= 10 && deEva.length <= 16, `${deEva.length} textos de Eva`);
      for (const u of [ana, beto]) {
        assert.deepEqual(await filasDe(u, 'ol.mensajes li.sistema'), [
          `${eva.nombre} manda mensajes más deprisa de lo que nadie escribe: no se muestran los que pasen de ese ritmo.`,
        ]);
      }
      await silencio.click();
    },
  );

  it(
    'sends a 65 kB picture of 23170×23170 pixels: a placeholder, the page answers, its memory stays bounded',
    { timeout: 60000 },
    async () => {
      const bomba = pngDeCeros(LADO_DE_LA_BOMBA, LADO_DE_LA_BOMBA);
      assert.ok(bomba.length < 70_000, `${bomba.length} bytes`);
      const enReposo = await memoriaDelRenderizador(navegadorDeAna);
      await vigilarPagina(ana);
      const sonda = sondear(ana);
      const memoria = vigilarMemoria(navegadorDeAna);
      await mandarFotoCruda(eva, bomba, { nombre: 'bomba.png' });
      // One at the budget's edge, 16 megapixels, decoded at the list's size.
      await mandarFotoCruda(eva, pngDeCeros(4096, 4096), { tipo: 'text/html', nombre: 'borde.html' });
      const aviso = `${eva.nombre}: Foto no mostrada: mide 23170 × 23170 píxeles, más de los 16 megapíxeles que se muestran.`;
      await hasta(async () => (await mensajesDelChat(ana)).includes(aviso), { ms: 20000, que: 'el aviso de la bomba' });
      const borde = await hasta(
        () =>
          evaluar(ana, () => {
            const img = [...document.querySelectorAll('li.msg img.foto')].at(-1);
            return img?.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : false;
          }),
        { ms: 20000, que: 'la foto de 16 megapíxeles' },
      );
      await new Promise((r) => setTimeout(r, 1000));
      const { mayor } = await sonda.parar();
      const pico = await memoria.parar();
      const vista = await loQueVioLaPagina(ana);
      console.log(
        `# bomba: renderizador en reposo ${(enReposo / MiB).toFixed(0)} MiB, pico ${(pico / MiB).toFixed(0)} MiB; sonda ${mayor} ms, tarea más larga ${vista.tarea} ms`,
      );
      assert.deepEqual(borde, [188, 188]);
      assert.ok(mayor <= ESPERA_MAXIMA, `una sonda esperó ${mayor} ms`);
      assert.ok(pico < MEMORIA_MAXIMA, `renderizador en ${(pico / MiB).toFixed(0)} MiB`);
      // Shown from a picture of its own making, typed as what it is.
      assert.equal(
        await evaluar(
          ana,
          async () => (await fetch([...document.querySelectorAll('li.msg img.foto')].at(-1).src).then((r) => r.blob())).type,
        ),
        'image/png',
      );
    },
  );

  it('sends Ana a private text: it reads as private to her, and Beto never gets it', { timeout: 30000 }, async () => {
    // Eva quiet long enough to pay back the debt of her flood (ten texts at three a second).
    await new Promise((r) => setTimeout(r, 5000));
    const identidadDeAna = await evaluar(ana, () => window.moltrexPrueba.llamada.salaEnCurso().localParticipant.identity);
    await evaluar(
      eva,
      (destino) =>
        window.moltrexPrueba.llamada
          .salaEnCurso()
          .localParticipant.sendText('esto solo a ti', { topic: 'chat', destinationIdentities: [destino] }),
      identidadDeAna,
    );
    await escribirEnElChat(eva, 'y esto a todos');
    await hasta(async () => (await mensajesDelChat(ana)).includes(`${eva.nombre}: y esto a todos`), { que: 'el texto público' });
    const ultimas = (await filasDe(ana, 'ol.mensajes li.msg')).slice(-2);
    assert.deepEqual(ultimas, [`${eva.nombre} (solo para ti) esto solo a ti`, `${eva.nombre} y esto a todos`]);
    await hasta(async () => (await mensajesDelChat(beto)).includes(`${eva.nombre}: y esto a todos`), { que: 'el texto público (Beto)' });
    assert.equal(
      (await mensajesDelChat(beto)).some((m) => m.includes('esto solo a ti')),
      false,
    );
  });

  it('floods again while Ana leaves: she is out at once', { timeout: 30000 }, async () => {
    const rafaga = rafagaDeTextos(eva, { cuantos: 2000, largo: 100, ms: 1000 });
    await new Promise((r) => setTimeout(r, 300));
    const desde = performance.now();
    await ana.pagina.getByRole('button', { name: 'Salir', exact: true }).click({ timeout: 1000 });
    await hasta(async () => (await ana.pagina.locator('[data-pantalla="sesiones"]').count()) === 1, { ms: 2000, que: 'Ana fuera' });
    console.log(`# salir bajo la ráfaga: ${Math.round(performance.now() - desde)} ms`);
    await rafaga;
  });
});
