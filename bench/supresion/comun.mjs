// Shared by the noise suppression's bench and tests: the measuring page's build (pagina/, the
// page's own modules), a loopback server that gives it under a content-security policy, and
// headless Chromium fed the fixture as its microphone.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { microfonoDeArchivo, raiz, VOZ } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium as lanzarChromiumDelArnes } from '../../tests/comun/chromium.mjs';
import { dirUi, servirCarpeta } from '../../tests/comun/paginaDePrueba.mjs';
import { deLaUi } from '../../tests/comun/paquetes.mjs';

export const aqui = dirname(fileURLToPath(import.meta.url));
export const FIXTURA = VOZ;
export const TRAMOS_DE_LA_FIXTURA = JSON.parse(readFileSync(join(raiz, 'tests', 'sonidos', 'voz-con-ruido.json'), 'utf8'));

// The page's policy as the host builds it today (src/nucleo/politica.cpp, no server), with
// `guiones` added to script-src and `extra` directives after it.
export function politicaDeLaPagina({ guiones = [], extra = [] } = {}) {
  return [
    "default-src 'self'",
    "connect-src 'self'",
    "img-src 'self' blob: data:",
    "media-src 'self' blob: mediastream:",
    "style-src 'self' 'unsafe-inline'",
    ['script-src', "'self'", ...guiones].join(' '),
    ...extra,
  ].join('; ');
}

// What the strong suppression needs in script-src: WebAssembly, and the worklet's module from
// a blob: URL.
export const GUIONES_DE_LA_SUPRESION = ["'wasm-unsafe-eval'", 'blob:'];

// Builds the measuring page with the page's target and minifier; beside it, worklet.js (the
// worklet's module as a file of the page's own origin, for the policy's probe). Gives the folder,
// which is the caller's to remove.
export async function construirPagina(salida = mkdtempSync(join(tmpdir(), 'supresion-pagina-'))) {
  const { build } = await deLaUi('vite');
  await build({
    configFile: false,
    root: join(aqui, 'pagina'),
    base: './',
    logLevel: 'error',
    publicDir: false,
    build: { outDir: salida, emptyOutDir: true, target: 'chrome102', modulePreload: { polyfill: false }, chunkSizeWarningLimit: 4096 },
  });
  const { fuenteDelWorklet } = await modulosDeLaSupresion('nucleo');
  writeFileSync(join(salida, 'worklet.js'), fuenteDelWorklet());
  return salida;
}

// A module of ui/call/supresion/ as plain JavaScript (esbuild, as Vite uses it), for Node.
export async function modulosDeLaSupresion(nombre) {
  const esbuild = await import(pathToFileURL(join(dirUi, 'node_modules', 'esbuild', 'lib', 'main.js')).href);
  const fuente = readFileSync(join(dirUi, 'call', 'supresion', `${nombre}.ts`), 'utf8');
  const { code } = await esbuild.transform(fuente, { loader: 'ts', format: 'esm', target: 'es2022' });
  const carpeta = mkdtempSync(join(tmpdir(), 'supresion-modulo-'));
  const archivo = join(carpeta, `${nombre}.mjs`);
  writeFileSync(archivo, code);
  try {
    return await import(pathToFileURL(archivo).href);
  } finally {
    rmSync(carpeta, { recursive: true, force: true });
  }
}

// Serves `carpeta` on loopback with the policy as a header. Gives { url, cerrar }.
export const servir = (carpeta, politica) => servirCarpeta(carpeta, { politica });

// The harness's arguments, with the fixture as the microphone.
const ARGUMENTOS_DEL_BANCO = [...ARGUMENTOS_DE_CHROMIUM, microfonoDeArchivo(FIXTURA)];

// Chromium (Debian's) with the fixture as its microphone, in Playwright's headless mode, reaching
// no front.
export function lanzarChromium() {
  return lanzarChromiumDelArnes(ARGUMENTOS_DEL_BANCO, { pines: [], entorno: process.env, dePlaywright: true });
}

// A page of `navegador` at `url`, ready, its console kept in `consola`.
export async function abrir(navegador, url) {
  const pagina = await navegador.newPage();
  pagina.consola = [];
  pagina.on('console', (m) => pagina.consola.push(`${m.type()}: ${m.text()}`));
  pagina.on('pageerror', (e) => pagina.consola.push(`pageerror: ${e.message}`));
  await pagina.goto(url);
  await pagina.waitForFunction(() => document.getElementById('app')?.dataset.listo === 'si');
  return pagina;
}

