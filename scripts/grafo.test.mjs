// The import reader and the cycle finder of grafo.mjs, on small cases where a fault would pass
// a wrong plan unnoticed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ciclos, nombrados } from './grafo.mjs';

test('lee cada forma de importar de la página y los include entre comillas del anfitrión', () => {
  const pagina = [
    "import { a } from '../audio/medidor';",
    "import tipo from './tipos'",
    "export { b } from '../preferencias/voz';",
    "const motor = await import('../call/llamada');",
    "import './estilos.css';",
    "// import { c } from '../shell/App.vue';",
    "/* import { d } from '../views/rack'; */",
    "const url = 'https://ejemplo.invalid/x'; import { e } from '../host/anfitrion';",
  ].join('\n');
  assert.deepEqual(nombrados(pagina, false), [
    '../audio/medidor',
    './tipos',
    '../preferencias/voz',
    '../call/llamada',
    './estilos.css',
    '../host/anfitrion',
  ]);
  const cpp = '#include "nucleo/invitacion.h"\n#include <QString>\n  #  include "resultado.h"\n// #include "qt/ventana.h"\n';
  assert.deepEqual(nombrados(cpp, true), ['nucleo/invitacion.h', 'resultado.h']);
});

test('halla los ciclos entre carpetas, también los largos, y ninguno en un grafo en capas', () => {
  const grafo = (aristas) => new Map(Object.entries(aristas).map(([k, v]) => [k, new Set(v)]));
  assert.deepEqual(ciclos(grafo({ a: ['b'], b: ['c'], c: [] })), []);
  assert.deepEqual(ciclos(grafo({ a: ['b', 'c'], b: ['c'], c: [] })), []);
  assert.deepEqual(ciclos(grafo({ a: ['b'], b: ['a'] })), [['a', 'b', 'a']]);
  assert.deepEqual(ciclos(grafo({ a: ['b'], b: ['c'], c: ['a'], d: ['a'] })), [['a', 'b', 'c', 'a']]);
});
