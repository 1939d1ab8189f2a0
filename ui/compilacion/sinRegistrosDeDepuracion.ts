import MagicString from 'magic-string';
import type { Plugin } from 'vite';

// The media client writes a debug line at almost every step, silenced at the level the page
// leaves it (the client prints from "info" up). Marking those calls as free of side effects
// lets the minifier leave them out; an argument that does something is kept by it.
const llamadaDeDepuracion = /(?<![\w$.)\]])(?:this\.|_this\.)?(?:log|iceLog|statsLog|livekitLogger)\.(?:debug|trace)\(/g;

export function sinRegistrosDeDepuracion(): Plugin {
  return {
    name: 'moltrex-sin-registros-de-depuracion',
    apply: 'build',
    transform(codigo, id) {
      if (!id.includes('/node_modules/livekit-client/')) return null;
      const texto = new MagicString(codigo);
      for (const coincidencia of codigo.matchAll(llamadaDeDepuracion)) {
        texto.appendLeft(coincidencia.index, '/* @__PURE__ */ ');
      }
      return texto.hasChanged() ? { code: texto.toString(), map: texto.generateMap({ hires: true }) } : null;
    },
  };
}
