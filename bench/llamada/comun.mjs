// What the call benchmarks share: a call of browser participants on the local stack, silent
// microphones and the plain reference page.
import { mkdirSync, writeFileSync, existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import { dirUi, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { abrirPagina, conectarCon, esperarEstado, nombreUnico, token } from '../../ui/e2e/comun.mjs';
import { escribirWav, TASA_DE_MUESTREO } from '../../tests/comun/wav.mjs';

// A WAV of silence that the engines' fake microphone plays in a loop: people in the call who
// publish their microphone and say nothing.
export function silencio() {
  const ruta = join(tmpdir(), 'moltrex-bench-silencio.wav');
  if (!existsSync(ruta)) escribirWav(ruta, new Float32Array(TASA_DE_MUESTREO));
  return ruta;
}

export const banderasDeSilencio = () => ['--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${silencio()}`];

export function lanzarChromiumSilencioso() {
  return lanzarChromiumConMicrofono(silencio());
}

// `cuantos` people in one room, each a page of the app in `navegador` joined through the call
// session; gives them and the room's name.
export async function llamadaDeNavegador(navegador, cuantos) {
  const dir = paginaConstruida();
  const usuarios = [];
  let sala;
  for (let i = 0; i < cuantos; i++) {
    const u = await abrirPagina(navegador, dir, nombreUnico('Par'));
    usuarios.push(u);
    await conectarCon(u, await token(u.nombre, sala));
    sala ??= (await esperarEstado(u, (e) => e.conectada && e.sala !== '')).sala;
  }
  return { usuarios, sala };
}

// The plain page, bundled with the client's full entry into a folder that the pages' server
// of the browser tests serves (ui/e2e/comun.mjs); gives the folder.
export async function paginaSimple() {
  const dir = join(tmpdir(), 'moltrex-e2e-pagina-simple');
  const esbuild = createRequire(join(dirUi, 'package.json'))('esbuild');
  mkdirSync(dir, { recursive: true });
  await esbuild.build({
    entryPoints: [new URL('./simple.js', import.meta.url).pathname],
    absWorkingDir: dirUi,
    // The page lives outside the page's folder; its one package comes from there.
    nodePaths: [join(dirUi, 'node_modules')],
    bundle: true,
    minify: true,
    format: 'esm',
    target: 'chrome102',
    outfile: join(dir, 'simple.js'),
    logLevel: 'error',
  });
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>simple</title><script type="module" src="simple.js"></script>');
  return dir;
}
