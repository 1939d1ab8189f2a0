// The embedded documents: the bytes the host serves (the page's files; on a line of their own the
// first screen's, which the page names and loads as it opens, apart from the call's script,
// loaded when a call starts; and on its own line the strong noise suppression's script, which
// the page loads when a call uses it) and stores
// (each compressed with Brotli at quality 11, as the release build embeds them), next to the
// previous build's figures (anteriores.json), and what fills the script, package by package,
// from a bundle report (rollup-plugin-visualizer). Prints figures only.
//
//   node bench/documentos/medir.mjs [--guardar] [--informe informe.html]
//
// --guardar writes this build's figures as the new reference; --informe also writes the
// report's treemap, to open in a browser.
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

import { fila, razon } from '../procesos.mjs';

const aqui = new URL('.', import.meta.url).pathname;
const dirUi = join(aqui, '..', '..', 'ui');
// A package of the page's, by its export for `import`.
function delaPagina(paquete) {
  const carpeta = join(dirUi, 'node_modules', paquete);
  const entrada = JSON.parse(readFileSync(join(carpeta, 'package.json'), 'utf8')).exports['.'];
  return import(join(carpeta, typeof entrada === 'string' ? entrada : entrada.import));
}
const { build, loadConfigFromFile } = await delaPagina('vite');
const { visualizer } = await delaPagina('rollup-plugin-visualizer');

const argumentos = process.argv.slice(2);
const guardar = argumentos.includes('--guardar');
const informe = argumentos.includes('--informe') ? argumentos[argumentos.indexOf('--informe') + 1] : null;

const salida = mkdtempSync(join(tmpdir(), 'moltrex-documentos-'));
const datos = join(salida, 'informe.json');
try {
  // The page's own configuration with source maps, so that the report counts each module's
  // minified bytes; the maps are left out of the sizes (and out of the check for three files).
  const { config } = await loadConfigFromFile({ command: 'build', mode: 'production' }, join(dirUi, 'vite.config.ts'));
  const complementos = [visualizer({ filename: datos, template: 'raw-data', sourcemap: true })];
  if (informe) complementos.push(visualizer({ filename: informe, template: 'treemap', sourcemap: true, brotliSize: true }));
  await build({
    ...config,
    configFile: false,
    logLevel: 'error',
    plugins: config.plugins.filter((p) => p && p.name !== 'moltrex-solo-tres-archivos'),
    build: { ...config.build, outDir: join(salida, 'dist'), emptyOutDir: true, sourcemap: true, rollupOptions: { ...config.build.rollupOptions, plugins: complementos } },
  });

  let servidos = 0;
  let guardados = 0;
  let supresion = null;
  // What the first screen loads: the page and the files it names (its script and style sheet).
  const primera = { servidos: 0, guardados: 0 };
  const dist = join(salida, 'dist');
  for (const archivo of ['index.html', ...readdirSync(join(dist, 'assets')).filter((a) => !a.endsWith('.map')).map((a) => join('assets', a))]) {
    // Without the comment that names the map, which only this build has.
    const texto = readFileSync(join(dist, archivo), 'latin1').replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '');
    const bytes = Buffer.from(texto, 'latin1');
    const comprimido = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    console.log(`${archivo}: ${bytes.length} bytes servidos / ${comprimido.length} guardados`);
    if (/^assets\/supresion-/.test(archivo)) {
      supresion = { servidos: bytes.length, guardados: comprimido.length };
      continue;
    }
    servidos += bytes.length;
    guardados += comprimido.length;
    if (archivo === 'index.html' || /^assets\/index-/.test(archivo)) {
      primera.servidos += bytes.length;
      primera.guardados += comprimido.length;
    }
  }

  // The script's bytes by package (the page's own modules together).
  const { nodeParts, nodeMetas } = JSON.parse(readFileSync(datos, 'utf8'));
  const porPaquete = new Map();
  for (const meta of Object.values(nodeMetas)) {
    const paquete = meta.id.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/)?.[1] ?? '(la página)';
    for (const parte of Object.values(meta.moduleParts)) {
      porPaquete.set(paquete, (porPaquete.get(paquete) ?? 0) + nodeParts[parte].renderedLength);
    }
  }
  console.log('el guion por paquete (bytes minimizados, con la supresión fuerte):');
  for (const [paquete, bytes] of [...porPaquete].sort((a, b) => b[1] - a[1])) {
    console.log(`  ${String(bytes).padStart(8)}  ${paquete}`);
  }
  // The page's own modules, the largest first.
  const propios = Object.values(nodeMetas)
    .filter((meta) => !meta.id.includes('node_modules'))
    .map((meta) => [meta.id.replace(/^.*\/ui\//, ''), Object.values(meta.moduleParts).reduce((n, parte) => n + nodeParts[parte].renderedLength, 0)])
    .sort((a, b) => b[1] - a[1]);
  console.log('los módulos de la página (bytes minimizados):');
  for (const [modulo, bytes] of propios.slice(0, 25)) console.log(`  ${String(bytes).padStart(8)}  ${modulo}`);

  const rutaAnteriores = join(aqui, 'anteriores.json');
  const anteriores = JSON.parse(readFileSync(rutaAnteriores, 'utf8'));
  const kB = (n) => `${(n / 1000).toFixed(1)} kB`;
  console.log(`total: ${servidos} bytes servidos (límite 550 kB), ${guardados} guardados (límite 140 kB)`);
  fila('documentos servidos', kB(servidos), `${kB(anteriores.servidos)} (antes)`, razon(servidos, anteriores.servidos));
  fila('documentos guardados (brotli 11)', kB(guardados), `${kB(anteriores.guardados)} (antes)`, razon(guardados, anteriores.guardados));
  console.log(`primera pantalla: ${primera.servidos} bytes servidos (límite 250 kB), ${primera.guardados} guardados`);
  fila('primera pantalla servida', kB(primera.servidos), '250.0 kB (límite)', razon(primera.servidos, 250000));
  if (supresion === null) throw new Error('la compilación no dio el guion de la supresión fuerte');
  console.log(`supresión fuerte: ${supresion.servidos} bytes servidos (límite 200 kB), ${supresion.guardados} guardados`);
  fila('supresión fuerte servida', kB(supresion.servidos), '200.0 kB (límite)', razon(supresion.servidos, 200000));
  if (guardar) writeFileSync(rutaAnteriores, `${JSON.stringify({ ...anteriores, servidos, guardados }, null, 2)}\n`);
} finally {
  rmSync(salida, { recursive: true, force: true });
}
