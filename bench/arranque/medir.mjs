// Start-up of the host to the page's first paint, next to a bare Qt WebEngine window with an
// empty page. Prints figures only (the embedded page's sizes: bench/documentos/medir.mjs).
//
//   node --experimental-websocket bench/arranque/medir.mjs [veces]
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { asegurarPila, hasta, puertoLibre } from '../../tests/comun/ayudas.mjs';
import { Devtools, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { configuracion } from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, mediana, razon, ventanaVaciaMedida } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 7);

async function unaVez(servidorX, ejecutable, plantilla) {
  const datos = mkdtempSync(join(tmpdir(), 'moltrex-bench-'));
  if (plantilla) cpSync(plantilla, datos, { recursive: true });
  const puerto = await puertoLibre();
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
// The host starts as a user's does, with its settings and the stack's invitation stored (else
// it opens on the settings screen): a profile made once, copied for each start.
asegurarPila();
const plantilla = mkdtempSync(join(tmpdir(), 'moltrex-bench-plantilla-'));
try {
  const escritorio = await Escritorio.arrancar(servidorX, { binario: escritorioMedido, datos: plantilla, entorno: entornoDeLaPila() });
  await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion('Ana')))}); true`);
  await escritorio.cerrar();

  const programas = [
    ['moltrex', escritorioMedido, plantilla],
    ['Qt WebEngine vacío', ventanaVaciaMedida],
  ];
  // One start of each to warm the disk cache, then the two taken in turns, so that a change in
  // the machine's load falls on both.
  for (const [, ejecutable, datos] of programas) await unaVez(servidorX, ejecutable, datos);
  const tiempos = programas.map(() => []);
  for (let i = 0; i < veces; i++) {
    for (const [j, [, ejecutable, datos]] of programas.entries()) tiempos[j].push(await unaVez(servidorX, ejecutable, datos));
  }
  for (const [j, [nombre]] of programas.entries()) {
    console.log(`${nombre}: arranque hasta la primera pintura, mediana ${mediana(tiempos[j]).toFixed(0)} ms ` +
      `(${tiempos[j].map((t) => t.toFixed(0)).join(', ')})`);
  }
  const [a, b] = tiempos.map(mediana);
  console.log(`diferencia: ${(a - b).toFixed(0)} ms (${((a / b - 1) * 100).toFixed(1)} %)`);
  fila('arranque → primera pintura (mediana)', `${a.toFixed(0)} ms`, `${b.toFixed(0)} ms (ventana vacía)`, razon(a, b));
} finally {
  await servidorX.cerrar();
  rmSync(plantilla, { recursive: true, force: true });
}
