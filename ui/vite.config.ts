/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import type { Plugin } from 'vite';
import { segundaPasada } from './compilacion/segundaPasada';
import { sinRegistrosDeDepuracion } from './compilacion/sinRegistrosDeDepuracion';

// The desktop host's development form of the policy, sent by the dev server.
const politicaDeDesarrollo = process.env.MOLTREX_POLITICA_DESARROLLO;

// The desktop host embeds the page, one script and one style sheet, and the page
// names the other two; any further file would be left out, so it stops the build.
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
        // The strong noise suppression's processor and model, loaded when a call first uses it.
        /^assets\/supresion-[\w-]+\.js$/,
      ];
      // Each expected kind exactly once, whatever order the hashes sort in.
      const valido =
        nombres.length === esperados.length &&
        esperados.every((patron) => nombres.filter((nombre) => patron.test(nombre)).length === 1);
      if (!valido) {
        this.error(`La compilación debe dar index.html, un script, una hoja de estilo y el script de la supresión fuerte; dio: ${nombres.join(', ')}`);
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

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: false,
  // Every component is written with <script setup>: the options API is left out of Vue.
  plugins: [vue({ features: { optionsAPI: false } }), soloElClienteLigero(), sinRegistrosDeDepuracion(), segundaPasada(), soloTresArchivos()],
  build: {
    outDir: 'dist',
    // What the desktop host's engine runs (Qt 6.4 WebEngine is Chromium 102); the browsers the
    // tests use are newer.
    target: 'chrome102',
    // No preload polyfill: the page must hold no inline script.
    modulePreload: { polyfill: false },
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    headers: politicaDeDesarrollo
      ? { 'Content-Security-Policy': politicaDeDesarrollo }
      : undefined,
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
