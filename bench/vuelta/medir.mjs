// A call of three Chromium people whose LiveKit server is killed and started again: the time
// from the server's return (it answers again) until every one of them is connected in the same
// channel with the three, over repeated restarts. The server, its token service and its front
// run on 127.0.0.3 on their own, so the stack is not touched. Prints figures only.
//
//   node --experimental-websocket bench/vuelta/medir.mjs [restarts, 10]
import { setTimeout as dormir } from 'node:timers/promises';
import { microfonoDeArchivo, OTRA_VOZ, VOZ } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { lanzarLiveKit } from '../../tests/comun/livekit.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { lanzarServidor } from '../../tests/comun/servicio.mjs';
import { abrirCanal, abrirPagina, cerrarPagina, esperarEstado, filaDe, instantanea, nombreUnico } from '../../ui/e2e/comun.mjs';
import { fila, percentil } from '../procesos.mjs';

const veces = Number(process.argv[2] ?? 10);
const HOST = '127.0.0.3';

const livekit = await lanzarLiveKit({ direccion: HOST, puertoUdp: 7983 });
const servidor = await lanzarServidor({ direccion: HOST, livekit: livekit.direccion });
const conVoz = (voz) => lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, microfonoDeArchivo(voz)], { pines: [servidor.invitacion.pinBase64] });
const navegadores = [await conVoz(VOZ), await conVoz(OTRA_VOZ)];
const usuarios = [];
try {
  const dir = paginaConstruida();
  const abrir = (nombre, nav) => abrirPagina(nav, dir, nombreUnico(nombre), { servidor: servidor.invitacion });
  usuarios.push(await abrir('Ana', navegadores[0]), await abrir('Beto', navegadores[1]), await abrir('Caro', navegadores[0]));
  const [ana, ...otros] = usuarios;
  await abrirCanal(ana);
  for (const u of otros) {
    const f = filaDe(u, ana.nombre);
    await f.waitFor({ timeout: 8000 });
    await f.getByRole('button', { name: 'Entrar' }).click();
  }
  const todos = (sala) => (e) => e.conectada && e.participantes.length === 3 && (sala === undefined || e.sala === sala);
  for (const u of usuarios) await esperarEstado(u, todos(), { ms: 20000, que: 'los tres' });
  const { sala } = await instantanea(ana);

  const tiempos = [];
  for (let i = 0; i < veces; i++) {
    await livekit.matar();
    for (const u of usuarios) await esperarEstado(u, (e) => !e.conectada, { ms: 5000, que: 'la llamada caída' });
    await dormir(2000);
    await livekit.arrancar();
    const vuelta = Date.now();
    for (const u of usuarios) await esperarEstado(u, todos(sala), { ms: 60000, que: `${u.nombre} de vuelta` });
    tiempos.push(Date.now() - vuelta);
    await dormir(1000);
  }
  const p50 = percentil(tiempos, 50);
  const p95 = percentil(tiempos, 95);
  console.log(`LiveKit de vuelta → los tres en la llamada, ${veces} reinicios: p50 ${p50} ms, p95 ${p95} ms (${tiempos.join(', ')})`);
  fila('LiveKit de vuelta → los tres en la llamada (p50)', `${p50} ms`);
  fila('LiveKit de vuelta → los tres en la llamada (p95)', `${p95} ms`);
} finally {
  for (const u of usuarios) await cerrarPagina(u).catch(() => {});
  for (const n of navegadores) await n.close().catch(() => {});
  await servidor.cerrar();
  await livekit.cerrar();
  await cerrarServidorDePaginas();
}
