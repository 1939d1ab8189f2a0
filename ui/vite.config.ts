/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import type { Plugin, Rollup } from 'vite';
import { segundaPasada } from './compilacion/segundaPasada';
import { sinRegistrosDeDepuracion } from './compilacion/sinRegistrosDeDepuracion';

// The desktop host's development form of the policy, sent by the dev server.
const politicaDeDesarrollo = process.env.MOLTREX_POLITICA_DESARROLLO;

// The desktop host embeds every file of the build, and the page's policy lets in only scripts of
// its own origin: the page, its first screen's script and its one style sheet, which the page
// names, and the two scripts loaded later (the call's, the strong noise suppression's). Any
// other file would be one nobody checked, so it stops the build.
function soloTresArchivos(): Plugin {
  return {
    name: 'moltrex-solo-tres-archivos',
    apply: 'build',
    writeBundle(_opciones, paquete) {
      const nombres = Object.keys(paquete);
      const esperados = [
        /^assets\/index-[\w-]+\.css$/,
        /^assets\/index-[\w-]+\.js$/,
        /^index\.html$/,
        // The call's engine, its screens and the media client, loaded when a call starts.
        /^assets\/llamada-[\w-]+\.js$/,
        // The strong noise suppression's processor and model, loaded when a call first uses it.
        /^assets\/supresion-[\w-]+\.js$/,
      ];
      // Each expected kind exactly once, whatever order the hashes sort in.
      const valido =
        nombres.length === esperados.length && esperados.every((patron) => nombres.filter((nombre) => patron.test(nombre)).length === 1);
      if (!valido) {
        this.error(
          `La compilación debe dar index.html, un script, una hoja de estilo, el script de la llamada y el de la supresión fuerte; dio: ${nombres.join(', ')}`,
        );
      }
    },
  };
}

// The media client's main entry bundles every feature of the client, and a page that loads it
// beside the light entry gets two copies of every class; the page imports the light one only.
function soloElClienteLigero(): Plugin {
  return {
    name: 'moltrex-solo-el-cliente-ligero',
    enforce: 'pre',
    apply: 'build',
    resolveId(id, importador) {
      if (id === 'livekit-client') {
        this.error(`${importador ?? '?'} importa 'livekit-client'; la página usa 'livekit-client/core'`);
      }
      return null;
    },
  };
}

const dirUi = fileURLToPath(new URL('.', import.meta.url));

// What the first screen does not use goes into one script loaded when a call starts: the call's
// engine and screens and what only they use, above all the media client. The strong noise
// suppression stays in its own script, loaded only by a call that uses it. What the first screen
// imports (Vue, the preferences, the bridge) stays in the page's script, whoever else uses it.
type Grafo = Rollup.ManualChunkMeta;
let delPrimerPlano: Set<string> | undefined;
function primerPlano(grafo: Grafo): Set<string> {
  if (delPrimerPlano) return delPrimerPlano;
  const vistos = new Set<string>();
  const pendientes = [...grafo.getModuleIds()].filter((id) => grafo.getModuleInfo(id)?.isEntry);
  for (let id = pendientes.pop(); id !== undefined; id = pendientes.pop()) {
    if (vistos.has(id)) continue;
    vistos.add(id);
    pendientes.push(...(grafo.getModuleInfo(id)?.importedIds ?? []));
  }
  delPrimerPlano = vistos;
  return vistos;
}
function trozoDe(id: string, grafo: Grafo): string | undefined {
  // Named, or the bundler would move what the call's script shares with the page into it.
  if (primerPlano(grafo).has(id)) return 'index';
  const ruta = id.startsWith(dirUi) ? id.slice(dirUi.length) : '';
  if (ruta.startsWith('call/supresion/') || ruta.startsWith('node_modules/@sapphi-red/')) return undefined;
  if (ruta.startsWith('call/') || ruta.startsWith('views/') || ruta.startsWith('node_modules/')) return 'llamada';
  return undefined;
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: false,
  // Every component is written with <script setup>: the options API is left out of Vue.
  plugins: [
    vue({ features: { optionsAPI: false } }),
    soloElClienteLigero(),
    sinRegistrosDeDepuracion(),
    segundaPasada(),
    soloTresArchivos(),
  ],
  build: {
    outDir: 'dist',
    // What the desktop host's engine runs (Qt 6.4 WebEngine is Chromium 102); the browsers the
    // tests use are newer.
    target: 'chrome102',
    // No preload polyfill: the page must hold no inline script.
    modulePreload: { polyfill: false },
    // One style sheet, named by the page, for every screen: the call's screens add no file.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        manualChunks: (id, grafo) => trozoDe(id, grafo),
        // The one style sheet keeps the page's name, as before the call's script was split off.
        assetFileNames: (activo) => (activo.names.includes('style.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]'),
      },
    },
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    headers: politicaDeDesarrollo ? { 'Content-Security-Policy': politicaDeDesarrollo } : undefined,
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
