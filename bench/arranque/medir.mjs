// Start-up of the host to the page's first paint, next to a bare Qt WebEngine window with an
// empty page; plus the stored and served sizes of the embedded page. Prints figures only.
//
//   node --experimental-websocket bench/arranque/medir.mjs [veces]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { ServidorX, Devtools, hasta } from '../../tests/escritorio/entorno.mjs';
import { fila, mediana, razon } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 7);
const raiz = new URL('../..', import.meta.url).pathname;
const build = process.env.MOLTREX_BUILD ?? join(raiz, 'build', 'release');

async function unaVez(servidorX, ejecutable) {
  const datos = mkdtempSync(join(tmpdir(), 'moltrex-bench-'));
  const puerto = 30000 + Math.floor(Math.random() * 20000);
  const inicio = Date.now();
  const proceso = spawn(ejecutable, [], {
    env: servidorX.entorno({
      XDG_DATA_HOME: datos,
      QTWEBENGINE_REMOTE_DEBUGGING: String(puerto),
      QTWEBENGINE_DISABLE_SANDBOX: '1',
    }),
    stdio: 'ignore',
  });
  try {
    const pagina = await hasta(async () => {
      const lista = await (await fetch(`http://127.0.0.1:${puerto}/json`)).json();
      return lista.find((p) => p.type === 'page');
    }, { ms: 30000, cada: 20 });
    const devtools = await Devtools.conectar(pagina.webSocketDebuggerUrl);
    const pintura = await hasta(
      () => devtools.evaluar(`(() => {
        const p = performance.getEntriesByName('first-paint')[0];
        return p ? performance.timeOrigin + p.startTime : 0;
      })()`),
      { ms: 30000, cada: 50 },
    );
    devtools.cerrar();
    return pintura - inicio;
  } finally {
    proceso.kill('SIGTERM');
    await new Promise((r) => proceso.once('exit', r));
    rmSync(datos, { recursive: true, force: true });
  }
}


const servidorX = await ServidorX.abrir({ gestor: false });
try {
  const resultados = {};
  for (const [nombre, ejecutable] of [
    ['moltrex', join(build, 'src', 'moltrex')],
    ['Qt WebEngine vacío', join(build, 'bench', 'ventana_vacia')],
  ]) {
    await unaVez(servidorX, ejecutable); // warm the disk cache
    const tiempos = [];
    for (let i = 0; i < veces; i++) tiempos.push(await unaVez(servidorX, ejecutable));
    resultados[nombre] = tiempos;
    console.log(`${nombre}: arranque hasta la primera pintura, mediana ${mediana(tiempos).toFixed(0)} ms ` +
      `(${tiempos.map((t) => t.toFixed(0)).join(', ')})`);
  }
  const a = mediana(resultados['moltrex']);
  const b = mediana(resultados['Qt WebEngine vacío']);
  console.log(`diferencia: ${(a - b).toFixed(0)} ms (${((a / b - 1) * 100).toFixed(1)} %)`);
  fila('arranque → primera pintura (mediana)', `${a.toFixed(0)} ms`, `${b.toFixed(0)} ms (ventana vacía)`, razon(a, b));
} finally {
  await servidorX.cerrar();
}

// Sizes: the release build's embedded copy, as the generator reports it.
const dist = join(build, 'dist');
const salida = execFileSync(join(build, 'src', 'incrustar'), [dist, join(tmpdir(), 'moltrex-bench-docs.cpp'), '11'], {
  encoding: 'utf8',
});
let guardado = 0;
let servido = 0;
for (const linea of salida.trim().split('\n')) {
  const [, , a2, b2] = linea.match(/^incrustado (.+): (\d+) \/ (\d+) bytes$/) ?? [];
  guardado += Number(a2);
  servido += Number(b2);
  console.log(linea);
}
console.log(`total incrustado: ${guardado} bytes guardados / ${servido} bytes servidos`);

