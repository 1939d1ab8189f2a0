// Builds the test page (pagina/index.html): the product's own configuration
// (plugins, defines) with this page as its only input. One build serves every
// server: which one a page talks to is the invitation typed into its settings. The product's check that the build gives exactly its
// three files is meant for the product's page, not this one.
import { fileURLToPath } from 'node:url';
import { mergeConfig } from 'vite';
import base from '../vite.config.ts';

const raiz = fileURLToPath(new URL('./pagina/', import.meta.url));

export default mergeConfig(
  { ...base, plugins: base.plugins.filter((p) => p && p.name !== 'moltrex-solo-tres-archivos') },
  {
    root: raiz,
    // Relative asset paths: the tests serve each build under a folder of its own.
    base: './',
    build: { emptyOutDir: true, chunkSizeWarningLimit: 4096 },
    logLevel: 'warn',
  },
);
