// What the desktop host's pinned gateway costs a request to the group's server: `/sesiones` and
// `/token` for an open channel, timed inside the page (from the call to the parsed answer), in
// the desktop host through its gateway against Chromium showing the built page, which goes to the
// TLS front directly. Both open a new TLS connection per request: the front keeps none alive
// for the page. Prints figures only.
//
//   node --experimental-websocket bench/pasarela/medir.mjs [requests, 40]
//
// Needs the release build (MOLTREX_BUILD, else build/release); runs under its own Xvfb and
// starts the stack when it is not running.
import { asegurarPila } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirCanal, abrirPagina, cerrarPagina, evaluar, nombreUnico } from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, mediana, percentil, razon } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 40);

// Times `veces` requests to `base` + each path, one after another; gives the milliseconds by path.
async function medirEnLaPagina({ base, clave, rutas, veces: n }) {
  const tiempos = {};
  for (const ruta of rutas) {
    tiempos[ruta] = [];
    for (let i = 0; i <= n; i++) {
      const desde = performance.now();
      const respuesta = await fetch(base + ruta.replace('{i}', String(i)), { headers: { Authorization: `Bearer ${clave}` } });
      if (!respuesta.ok) throw new Error(`${ruta}: ${respuesta.status} ${await respuesta.text()}`);
      await respuesta.json();
      // The first one also warms what the engine sets up once; it is not counted.
      if (i > 0) tiempos[ruta].push(performance.now() - desde);
      // Below the front's rate for one address (30 a second), which would refuse the rest.
      await new Promise((listo) => setTimeout(listo, 60));
    }
  }
  return tiempos;
}

asegurarPila();
const { servicio, clave } = invitacionDeLaPila();
const servidorX = await ServidorX.abrir({ gestor: true });
const navegador = await lanzarChromium();
let escritorio;
let ana;
try {
  ana = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Ana'));
  const sala = await abrirCanal(ana);
  const rutas = ['/sesiones', `/token?nombre=Banco{i}&sala=${encodeURIComponent(sala)}`];
  const directo = await evaluar(ana, medirEnLaPagina, { base: servicio, clave, rutas, veces });

  escritorio = await Escritorio.arrancar(servidorX, { binario: escritorioMedido, entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS) });
  const pasarela = await escritorio.evaluar(`window.__moltrex.invocar('pasarela_al_servidor', {}).then((r) => r.direccion)`);
  const porLaPasarela = await escritorio.evaluar(
    `(${medirEnLaPagina.toString()})(${JSON.stringify({ base: `${pasarela}/s`, clave, rutas, veces })})`,
  );

  for (const [ruta, nombre] of [[rutas[0], '/sesiones'], [rutas[1], '/token']]) {
    const nuestro = porLaPasarela[ruta];
    const referencia = directo[ruta];
    console.log(
      `${nombre}, ${veces} veces: por la pasarela mediana ${mediana(nuestro).toFixed(1)} ms (p95 ${percentil(nuestro, 95).toFixed(1)}); ` +
        `Chromium directo mediana ${mediana(referencia).toFixed(1)} ms (p95 ${percentil(referencia, 95).toFixed(1)})`,
    );
    fila(`${nombre} por la pasarela (mediana; ref. Chromium directo)`, `${mediana(nuestro).toFixed(1)} ms`, `${mediana(referencia).toFixed(1)} ms`, razon(mediana(nuestro), mediana(referencia)));
  }
} finally {
  await cerrarPagina(ana);
  await navegador.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
