// What a hostile member of a call costs the others' pages. Prints figures only.
//  1. A flood of 2000 texts of 100 characters in about a second: the longest a probe of the
//     receiver's page (evaluated every 200 ms) waited for its answer, the page's longest task,
//     its renderer's peak memory.
//  2. Texts of 300 000 characters (`largos` of them): the same figures.
//  3. A 65 kB PNG of 23170×23170 pixels (a decompression bomb): the receiver's renderer at rest
//     and at its peak until the picture's row shows (or 30 s pass).
// The receiver's page is alone in a Chromium of its own, so that its renderer is measured alone;
// the attacker sends through the media client directly.
//
//   node --experimental-websocket bench/chat/ataque.mjs [largos, 300] [--pagina DIR]
//
// --pagina measures another build of the test page (`vite build --config e2e/vite.config.mjs`,
// into a folder of the system's temporary one named moltrex-e2e-pagina-…), such as an earlier
// commit's. Starts the stack when it is not running.
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import {
  abrirCanal,
  abrirPagina,
  cerrarPagina,
  entrarEn,
  escribirEnElChat,
  mensajesDelChat,
  nombreUnico,
} from '../../ui/e2e/comun.mjs';
import {
  LADO_DE_LA_BOMBA,
  loQueVioLaPagina,
  mandarFotoCruda,
  memoriaDelRenderizador,
  MiB,
  pngDeCeros,
  rafagaDeTextos,
  sondear,
  vigilarMemoria,
  vigilarPagina,
} from '../../ui/e2e/ataque-al-chat.mjs';
import { fila, razon } from '../procesos.mjs';

const argumentos = process.argv.slice(2);
const otra = argumentos.includes('--pagina') ? argumentos.splice(argumentos.indexOf('--pagina'), 2)[1] : null;
const largos = Number(argumentos[0] ?? 300);
const mib = (bytes) => `${(bytes / MiB).toFixed(0)} MiB`;

// Runs `ataque` against Ana while her page is watched; gives the probe's longest wait, her page's
// longest task and her renderer's peak. Waits `despues` ms after the attack for what is still on
// its way.
async function bajoAtaque(ana, navegador, ataque, despues = 3000) {
  await vigilarPagina(ana);
  const sonda = sondear(ana);
  const memoria = vigilarMemoria(navegador);
  await ataque();
  await dormir(despues);
  const { mayor } = await sonda.parar();
  return { sonda: mayor, tarea: (await loQueVioLaPagina(ana)).tarea, pico: await memoria.parar() };
}

asegurarPila();
const pagina = otra ?? paginaConstruida();
const navegadorDeAna = await lanzarChromium();
const navegadorDeEva = await lanzarChromium();
try {
  const ana = await abrirPagina(navegadorDeAna, pagina, nombreUnico('Ana'));
  await abrirCanal(ana);
  const eva = await abrirPagina(navegadorDeEva, pagina, nombreUnico('Eva'));
  await entrarEn(eva, ana.nombre, 2);
  await hasta(async () => {
    await escribirEnElChat(eva, 'hola');
    await dormir(1000);
    return (await mensajesDelChat(ana)).includes(`${eva.nombre}: hola`);
  }, { ms: 20000, que: 'el saludo de Eva' });
  const enReposo = await memoriaDelRenderizador(navegadorDeAna);

  const rafaga = await bajoAtaque(ana, navegadorDeAna, () => rafagaDeTextos(eva, { cuantos: 2000, largo: 100, ms: 1000 }));
  console.log(`ráfaga de 2000 textos de 100 caracteres: sonda ${rafaga.sonda} ms, tarea ${rafaga.tarea} ms, renderizador ${mib(enReposo)} → ${mib(rafaga.pico)}`);
  fila('chat, 2000 textos en 1 s: espera más larga de una sonda', `${rafaga.sonda} ms`, '500 ms (límite)', razon(rafaga.sonda, 500));
  fila('chat, 2000 textos en 1 s: tarea más larga de la página', `${rafaga.tarea} ms`);

  if (largos > 0) {
    await dormir(5000);
    const largo = await bajoAtaque(ana, navegadorDeAna, () => rafagaDeTextos(eva, { cuantos: largos, largo: 300_000, ms: 1000 }), 5000);
    console.log(`${largos} textos de 300 000 caracteres: sonda ${largo.sonda} ms, tarea ${largo.tarea} ms, renderizador ${mib(enReposo)} → ${mib(largo.pico)}`);
    fila(`chat, ${largos} textos de 300 000 caracteres: espera más larga de una sonda`, `${largo.sonda} ms`, '500 ms (límite)', razon(largo.sonda, 500));
    fila(`chat, ${largos} textos de 300 000 caracteres: renderizador en su pico`, mib(largo.pico), `${mib(enReposo)} (en reposo)`, razon(largo.pico, enReposo));
  }

  const antes = (await mensajesDelChat(ana)).length;
  const bomba = await bajoAtaque(ana, navegadorDeAna, async () => {
    await mandarFotoCruda(eva, pngDeCeros(LADO_DE_LA_BOMBA, LADO_DE_LA_BOMBA), { nombre: 'bomba.png' });
    await hasta(async () => (await mensajesDelChat(ana)).length > antes, { ms: 30000, que: 'la fila de la bomba' }).catch(() => {});
  }, 1000);
  const reposo = await memoriaDelRenderizador(navegadorDeAna);
  console.log(`foto de ${LADO_DE_LA_BOMBA}×${LADO_DE_LA_BOMBA} (65 kB): renderizador ${mib(reposo)} → pico ${mib(bomba.pico)}; sonda ${bomba.sonda} ms`);
  console.log(`  la fila: ${(await mensajesDelChat(ana)).slice(antes).join(' | ')}`);
  fila(`chat, foto de ${LADO_DE_LA_BOMBA}×${LADO_DE_LA_BOMBA} en 65 kB: renderizador en su pico`, mib(bomba.pico), `${mib(enReposo)} (en reposo)`, razon(bomba.pico, enReposo));
  await cerrarPagina(eva).catch(() => {});
  await cerrarPagina(ana).catch(() => {});
} finally {
  await navegadorDeAna.close();
  await navegadorDeEva.close();
  await cerrarServidorDePaginas();
}
