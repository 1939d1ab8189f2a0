import { minify } from 'terser';
import type { Plugin } from 'vite';

// The bundler's own minifier leaves what only shows once the bundle is whole: names that could
// be shorter, constants used once, branches that became dead. One more pass of a second
// minifier over each finished script takes those (about 1 % of the page).
export function segundaPasada(): Plugin {
  return {
    name: 'moltrex-segunda-pasada',
    apply: 'build',
    enforce: 'post',
    async generateBundle(_opciones, paquete) {
      for (const parte of Object.values(paquete)) {
        if (parte.type !== 'chunk') continue;
        const resultado = await minify(parte.code, {
          ecma: 2020,
          module: true,
          compress: { passes: 2 },
          format: { comments: false },
        });
        if (resultado.code === undefined) this.error(`la segunda pasada no dio código para ${parte.fileName}`);
        parte.code = resultado.code;
      }
    },
  };
}
