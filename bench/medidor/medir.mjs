// What the microphone meter allocates per animation frame, in Debian's Chromium
// with its fake microphone, by V8's allocation sampling. Prints figures only.
//
//   node bench/medidor/medir.mjs [seconds measured, 10] [seconds of warm-up, 12]
//
// The page runs `medirMicrofono` from ui/audio/sondas.ts, bundled as it is
// (not minified, so that the profile names its functions), with a callback that
// stores into a preallocated array. Beside it runs a control step that does the
// same work with a new sample buffer on every frame, to show what the method
// reports when a step does allocate. Sampling is asked for at a 64-byte mean
// interval and keeps the objects that the collector has already freed, so every
// allocation counts however short-lived. A typed array's samples live outside
// V8's heap; the sampler sees its on-heap part only.
//
// The warm-up is reported apart: V8 compiles the 60-calls-a-second step in
// tiers over several seconds, and the unoptimised tiers box numbers.
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as dormir } from 'node:timers/promises';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { dirUi } from '../../tests/comun/paginaDePrueba.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const requerir = createRequire(join(dirUi, 'package.json'));
const esbuild = requerir('esbuild');

const segundos = Number(process.argv[2] ?? 10);
const calentamiento = Number(process.argv[3] ?? 12);
const INTERVALO_DE_MUESTREO = 64;
// One measuring step and what it calls; the control step.
const DEL_PASO = new Set(['paso']);
const DEL_CONTROL = new Set(['pasoDeControl']);

const programa = `
import { medirMicrofono, valorEficaz, nivelDeMedidor } from ${JSON.stringify(join(dirUi, 'audio', 'sondas.ts'))};

const niveles = new Float64Array(4096);
let cuenta = 0;
function alNivel(nivel) {
  niveles[cuenta++ & 4095] = nivel;
}

let cuentaDeControl = 0;
let analizadorDeControl;
const nivelesDeControl = new Float64Array(4096);
function pasoDeControl() {
  const muestras = new Float32Array(analizadorDeControl.fftSize);
  analizadorDeControl.getFloatTimeDomainData(muestras);
  nivelesDeControl[cuentaDeControl++ & 4095] = nivelDeMedidor(valorEficaz(muestras));
  requestAnimationFrame(pasoDeControl);
}

window.banco = {
  async empezar() {
    window.banco.detener = await medirMicrofono('default', alNivel);
    const captura = await navigator.mediaDevices.getUserMedia({ audio: true });
    const contexto = new AudioContext();
    analizadorDeControl = contexto.createAnalyser();
    analizadorDeControl.fftSize = 1024;
    contexto.createMediaStreamSource(captura).connect(analizadorDeControl);
    pasoDeControl();
  },
  cuentas: () => [cuenta, cuentaDeControl],
  pico: () => niveles.reduce((m, v) => Math.max(m, v), 0),
};
`;

const { outputFiles } = await esbuild.build({
  stdin: { contents: programa, resolveDir: aqui, loader: 'js' },
  bundle: true,
  format: 'esm',
  write: false,
  minify: false,
});
const guion = outputFiles[0].text;

const servidor = createServer((peticion, respuesta) => {
  if (peticion.url === '/banco.js') {
    respuesta.writeHead(200, { 'content-type': 'text/javascript' }).end(guion);
    return;
  }
  respuesta
    .writeHead(200, { 'content-type': 'text/html' })
    .end('<!doctype html><title>medidor</title><script type="module" src="/banco.js"></script>');
});
await new Promise((resolver) => servidor.listen(0, '127.0.0.1', resolver));

const navegador = await lanzarChromium(
  [
    '--headless=new',
    '--no-sandbox',
    '--disable-gpu',
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    '--autoplay-policy=no-user-gesture-required',
  ],
  { pines: [], entorno: process.env },
);

// Bytes allocated under the named functions, their callees included.
function bajo(nodo, nombres, dentro = false) {
  const propio = dentro || nombres.has(nodo.callFrame.functionName);
  return (propio ? nodo.selfSize : 0) + nodo.children.reduce((s, h) => s + bajo(h, nombres, propio), 0);
}

async function ventana(cdp, pagina, ms) {
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: INTERVALO_DE_MUESTREO,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  const [antes, antesDeControl] = await pagina.evaluate(() => window.banco.cuentas());
  await dormir(ms);
  const [despues, despuesDeControl] = await pagina.evaluate(() => window.banco.cuentas());
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  return {
    segundos: ms / 1000,
    fotogramas: despues - antes,
    fotogramasDeControl: despuesDeControl - antesDeControl,
    paso: bajo(profile.head, DEL_PASO),
    control: bajo(profile.head, DEL_CONTROL),
    pagina: bajo(profile.head, new Set(), true),
  };
}

const cifra = (n) => n.toLocaleString('es', { maximumFractionDigits: 1 });

function imprimir(titulo, v) {
  const porFotograma = (bytes, fotogramas) => cifra(bytes / Math.max(1, fotogramas));
  console.log(`${titulo}: ${cifra(v.segundos)} s, ${v.fotogramas} fotogramas`);
  console.log(`  paso del medidor   ${porFotograma(v.paso, v.fotogramas).padStart(8)} B por fotograma  (${cifra(v.paso)} B)`);
  console.log(`  paso de control    ${porFotograma(v.control, v.fotogramasDeControl).padStart(8)} B por fotograma  (${cifra(v.control)} B)`);
  console.log(`  toda la página     ${cifra(v.pagina).padStart(8)} B`);
}

try {
  const pagina = await (await navegador.newContext()).newPage();
  const cdp = await pagina.context().newCDPSession(pagina);
  await cdp.send('HeapProfiler.enable');
  await pagina.goto(`http://127.0.0.1:${servidor.address().port}/`);
  await pagina.waitForFunction(() => window.banco !== undefined);
  await pagina.evaluate(() => window.banco.empezar());

  console.log(`medirMicrofono en Chromium ${navegador.version()}; muestreo de asignaciones cada ${INTERVALO_DE_MUESTREO} B de media`);
  imprimir('calentamiento', await ventana(cdp, pagina, calentamiento * 1000));
  imprimir('medida', await ventana(cdp, pagina, segundos * 1000));
  console.log(`nivel más alto: ${cifra(await pagina.evaluate(() => window.banco.pico()))} (el micrófono falso pita)`);
} finally {
  await navegador.close();
  servidor.close();
}
