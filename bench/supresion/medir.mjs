// The strong noise suppression's figures: the model's cost per 10 ms frame in Chromium and in
// the desktop host's engine (Qt WebEngine), what the page's policy must allow in each (the
// model's compilation, the worklet's module from blob:, data: or the page's origin), whether the
// processor leaves anything behind over leave/enter cycles, the fixture's pauses and speech with
// each suppression in the host's engine (Chromium's: energia.mjs), and the sizes the page gains.
// Prints figures only.
//
//   node --experimental-websocket bench/supresion/medir.mjs [tramos]
//
// The host's rows need the development build (build/desarrollo, or MOLTREX_BUILD) and Xvfb; they
// run the measuring page embedded in a host linked from that build's objects (anfitrion.mjs).
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { fila } from '../procesos.mjs';
import { construirAnfitrion } from './anfitrion.mjs';
import { energiasCon, mostrarEnergias } from './energia.mjs';
import { dirUi } from '../../tests/comun/paginaDePrueba.mjs';
import { abrir, FIXTURA, GUIONES_DE_LA_SUPRESION, lanzarChromium, politicaDeLaPagina, servir, construirPagina } from './comun.mjs';

const tramos = Number(process.argv[2] ?? 20000);
const ms = (x) => `${x.toFixed(3)} ms`;

// The policies tried: today's, with WebAssembly only, and with what the suppression needs.
const POLITICAS = [
  ['la de hoy', []],
  ["+ 'wasm-unsafe-eval'", ["'wasm-unsafe-eval'"]],
  ["+ 'wasm-unsafe-eval' blob:", GUIONES_DE_LA_SUPRESION],
];

function mostrarPolitica(motor, nombre, resultado) {
  const resumen = Object.entries(resultado)
    .filter(([clave]) => clave !== 'violaciones')
    .map(([clave, valor]) => `${clave}: ${valor === 'ok' ? 'sí' : 'no'}`)
    .join(', ');
  console.log(`${motor}, política ${nombre}: ${resumen}${resultado.violaciones ? ` (violaciones: ${resultado.violaciones})` : ''}`);
}

async function enChromium() {
  const carpeta = await construirPagina();
  for (const [nombre, guiones] of POLITICAS) {
    const servidor = await servir(carpeta, politicaDeLaPagina({ guiones }));
    const navegador = await lanzarChromium();
    try {
      const pagina = await abrir(navegador, servidor.url);
      mostrarPolitica(`Chromium ${navegador.version()}`, nombre, await pagina.evaluate(() => window.supresion.politica()));
      if (guiones === GUIONES_DE_LA_SUPRESION) {
        const coste = await pagina.evaluate((n) => window.supresion.coste(n), tramos);
        console.log(`Chromium: ${tramos} tramos, por tramo de 10 ms: décimo percentil ${ms(coste.p10)}, mediana ${ms(coste.mediana)}, media ${ms(coste.media)}, mínimo ${ms(coste.minimo)} (SIMD: ${coste.simd ? 'sí' : 'no'}; carga de la máquina ${loadavg()[0].toFixed(1)})`);
        fila('supresión fuerte: coste por tramo de 10 ms (Chromium, p10)', ms(coste.p10), '10 ms (tiempo real)', `${((coste.p10 / 10) * 100).toFixed(1)} % de un núcleo`);
        const ciclos = await pagina.evaluate(() => window.supresion.ciclos(5));
        console.log(`Chromium: 5 ciclos de entrar y salir: ${ciclos.vivas} pistas vivas al final; contexto de cada ciclo, ya parado: ${ciclos.contextos.join(', ')}`);
      }
    } finally {
      await navegador.close();
      await servidor.cerrar();
    }
  }
}

async function enElAnfitrion() {
  const { ServidorX, Escritorio } = await import('../../tests/escritorio/entorno.mjs');
  const binario = await construirAnfitrion();
  const x = await ServidorX.abrir({ gestor: false });
  try {
    for (const [nombre, guiones] of POLITICAS) {
      const escritorio = await Escritorio.arrancar(x, {
        binario,
        entorno: {
          SUPRESION_GUIONES: guiones.join(' '),
          QTWEBENGINE_CHROMIUM_FLAGS: `--use-fake-device-for-media-stream --use-file-for-fake-audio-capture=${FIXTURA}`,
        },
      });
      try {
        const version = await escritorio.evaluar('navigator.userAgent.match(/Chrome\\/[\\d.]+/)?.[0] ?? navigator.userAgent');
        mostrarPolitica(`anfitrión (${version})`, nombre, await escritorio.evaluar('window.supresion.politica()'));
        if (guiones === GUIONES_DE_LA_SUPRESION) {
          const coste = await escritorio.evaluar(`window.supresion.coste(${tramos})`);
          console.log(`anfitrión: ${tramos} tramos, por tramo de 10 ms: décimo percentil ${ms(coste.p10)}, mediana ${ms(coste.mediana)}, media ${ms(coste.media)}, mínimo ${ms(coste.minimo)} (SIMD: ${coste.simd ? 'sí' : 'no'}; carga de la máquina ${loadavg()[0].toFixed(1)})`);
          fila('supresión fuerte: coste por tramo de 10 ms (anfitrión, p10)', ms(coste.p10), '10 ms (tiempo real)', `${((coste.p10 / 10) * 100).toFixed(1)} % de un núcleo`);
          mostrarEnergias('anfitrión', await energiasCon((modo, t, e) => escritorio.evaluar(`window.supresion.grabar('${modo}', ${t}, ${e})`)));
          const ciclos = await escritorio.evaluar('window.supresion.ciclos(5)');
          console.log(`anfitrión: 5 ciclos de entrar y salir: ${ciclos.vivas} pistas vivas al final; contexto de cada ciclo, ya parado: ${ciclos.contextos.join(', ')}`);
        }
      } finally {
        await escritorio.cerrar();
      }
    }
  } finally {
    await x.cerrar();
  }
}

// What the product's page would carry, built alone with the page's target: in its script, the
// support check and the loader (pagina.js); in the script loaded lazily, the processor, its
// worklet and the model (supresion-*.js).
async function tamanos() {
  const { build } = await import(join(dirUi, 'node_modules', 'vite', 'dist', 'node', 'index.js'));
  const salida = mkdtempSync(join(tmpdir(), 'supresion-tamanos-'));
  const supresion = join(dirUi, 'call', 'supresion');
  await build({
    configFile: false,
    root: dirUi,
    logLevel: 'error',
    build: {
      outDir: salida,
      emptyOutDir: true,
      target: 'chrome102',
      minify: true,
      // What the page's script would import: the support check (and the lazy loader).
      lib: { entry: { pagina: join(supresion, 'soporte.ts') }, formats: ['es'] },
      rollupOptions: { external: [/^livekit-client/] },
    },
  });
  for (const archivo of readdirSync(salida).filter((a) => a.endsWith('.js'))) {
    const bytes = readFileSync(join(salida, archivo));
    const guardados = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    const kB = (n) => `${(n / 1000).toFixed(1)} kB`;
    console.log(`${archivo}: ${kB(bytes.length)} servidos, ${kB(guardados)} guardados (brotli 11)`);
    if (archivo.startsWith('supresion')) fila('supresión fuerte: el procesador con el modelo, servido', kB(bytes.length), '200 kB (presupuesto)', (bytes.length / 200000).toFixed(2));
    if (archivo.startsWith('pagina')) fila('supresión fuerte: lo que gana el guion de la página', kB(bytes.length), '—', '—');
  }
}

await tamanos();
await enChromium();
await enElAnfitrion();
