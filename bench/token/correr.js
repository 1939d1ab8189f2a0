// Benchmark of the token service on loopback (prints figures; it is not a test).
//  1. GET /token with wrk: moltrex-servicio beside the reference Node implementation
//     (referencia.js), one run each, same URL: req/s, p99 and their ratio.
//  2. GET /sesiones with 50 clients polling every 5 s: how many LiveKit API calls per second
//     that causes, counted by a proxy between a service instance and LiveKit.
// Needs the local stack running (correr.sh starts it) and wrk.
import { execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { RoomServiceClient } from 'livekit-server-sdk';
import { binarioServicio, credenciales, dormir, hasta, puertoLibre } from '../../tests/comun/ayudas.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const livekit = 'http://127.0.0.1:7880';
const servicio = `http://127.0.0.1:${process.env.MOLTREX_PUERTO ?? 7890}`;
const segundosWrk = Number(process.env.BENCH_WRK_S ?? 10);
const segundosSalaNueva = Number(process.env.BENCH_SALA_NUEVA_S ?? 3);
const segundosSesiones = Number(process.env.BENCH_SESIONES_S ?? 30);
const clientes = 50;
const periodoMs = 5000;

const { clave, secreto } = credenciales();
const entorno = { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto };

const esperarQueResponda = (url) =>
  hasta(() => fetch(url).then(() => true, () => false), { cada: 100, que: `que ${url} responda` });

function aMs(valor, unidad) {
  return Number(valor) * { us: 0.001, ms: 1, s: 1000, m: 60000 }[unidad];
}

function wrk(url, segundos, conexiones) {
  const salida = execFileSync('wrk', ['-t1', `-c${conexiones}`, `-d${segundos}s`, '--latency', url], {
    encoding: 'utf8',
  });
  const rps = Number(salida.match(/Requests\/sec:\s+([\d.]+)/)[1]);
  const [, v, u] = salida.match(/^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$/m);
  const fallidas = salida.match(/Non-2xx or 3xx responses:\s+(\d+)/)?.[1] ?? '0';
  const errores = salida.match(/Socket errors:.*$/m)?.[0] ?? '';
  return { rps, p99: aMs(v, u), fallidas: Number(fallidas), errores };
}

function compararToken(titulo, ruta, segundos, conexiones, referencia) {
  const nuestro = wrk(servicio + ruta, segundos, conexiones);
  const suyo = wrk(referencia + ruta, segundos, conexiones);
  console.log(`\n${titulo}: GET ${ruta}  (wrk -t1 -c${conexiones} -d${segundos}s, loopback)`);
  for (const [quien, r] of [['moltrex-servicio', nuestro], ['referencia Node', suyo]]) {
    const extra = r.fallidas ? `  (¡${r.fallidas} respuestas no 2xx!)` : '';
    console.log(`  ${quien.padEnd(18)} ${r.rps.toFixed(0).padStart(8)} req/s   p99 ${r.p99.toFixed(2).padStart(7)} ms${extra} ${r.errores}`);
  }
  console.log(`  razón (nuestro / referencia): ${(nuestro.rps / suyo.rps).toFixed(2)}× req/s, ` +
    `${(nuestro.p99 / suyo.p99).toFixed(2)}× p99`);
}

// Forwards to LiveKit and counts the Twirp calls per method.
function proxyQueCuenta(puerto) {
  const cuentas = new Map();
  const servidor = http.createServer((req, res) => {
    const metodo = req.url.split('/').pop();
    cuentas.set(metodo, (cuentas.get(metodo) ?? 0) + 1);
    const haciaLiveKit = http.request(`${livekit}${req.url}`, { method: req.method, headers: req.headers }, (r) => {
      res.writeHead(r.statusCode, r.headers);
      r.pipe(res);
    });
    haciaLiveKit.on('error', () => res.writeHead(502).end());
    req.pipe(haciaLiveKit);
  });
  return new Promise((resolve) => servidor.listen(puerto, '127.0.0.1', () => resolve({ servidor, cuentas })));
}

async function medirSesiones(salasAbiertas) {
  const puertoProxy = await puertoLibre();
  const puertoServicio = await puertoLibre();
  const { servidor, cuentas } = await proxyQueCuenta(puertoProxy);
  const instancia = spawn(binarioServicio(),
    ['--puerto', String(puertoServicio), '--livekit-api', `http://127.0.0.1:${puertoProxy}`],
    { env: entorno, stdio: 'ignore' });
  const base = `http://127.0.0.1:${puertoServicio}`;
  try {
    await esperarQueResponda(`${base}/`);
    cuentas.clear();
    let peticiones = 0;
    let fallos = 0;
    const fin = Date.now() + segundosSesiones * 1000;
    const inicio = Date.now();
    const cliente = async () => {
      await dormir(Math.random() * periodoMs);  // clients do not poll in step
      while (Date.now() < fin) {
        const siguiente = Date.now() + periodoMs;
        const r = await fetch(`${base}/sesiones`, { signal: AbortSignal.timeout(10000) }).catch(() => null);
        ++peticiones;
        if (r?.status !== 200) ++fallos;
        await r?.text().catch(() => {});
        await dormir(Math.max(0, siguiente - Date.now()));
      }
    };
    await Promise.all(Array.from({ length: clientes }, cliente));
    const segundos = (Date.now() - inicio) / 1000;
    const total = [...cuentas.values()].reduce((a, b) => a + b, 0);
    const detalle = [...cuentas].map(([m, n]) => `${m} ${(n / segundos).toFixed(2)}/s`).join(', ');
    console.log(`\nGET /sesiones: ${clientes} clientes cada ${periodoMs / 1000} s durante ${segundos.toFixed(0)} s, ` +
      `${salasAbiertas} salas abiertas`);
    console.log(`  peticiones a /sesiones  ${(peticiones / segundos).toFixed(2)}/s (${fallos} fallidas)`);
    console.log(`  llamadas a LiveKit      ${(total / segundos).toFixed(2)}/s  (${detalle})`);
    console.log(`  sin caché serían        ${((peticiones / segundos) * (1 + salasAbiertas)).toFixed(2)}/s`);
  } finally {
    instancia.kill('SIGTERM');
    servidor.close();
  }
}

async function main() {
  const salas = new RoomServiceClient(livekit, clave, secreto);
  const deBanco = ['sala-bench1', 'sala-bench2', 'sala-bench3'];
  for (const name of deBanco) await salas.createRoom({ name, emptyTimeout: 600 });
  const puertoReferencia = await puertoLibre();
  const referencia = spawn(process.execPath, [join(aqui, 'referencia.js'), String(puertoReferencia), livekit],
    { env: entorno, stdio: 'inherit' });
  const baseReferencia = `http://127.0.0.1:${puertoReferencia}`;
  try {
    await esperarQueResponda(`${baseReferencia}/`);
    compararToken('Entrar en un canal abierto', `/token?nombre=Ana&sala=${deBanco[0]}`, segundosWrk, 16,
      baseReferencia);
    const abiertas = (await salas.listRooms()).filter((s) => /^sala-[0-9a-z]{6}$/.test(s.name)).length;
    await medirSesiones(abiertas);
    // Last: every request opens a room; they are closed again below.
    compararToken('Abrir un canal nuevo', '/token?nombre=Banco', segundosSalaNueva, 4, baseReferencia);
  } finally {
    referencia.kill('SIGTERM');
    const abiertas = await salas.listRooms().catch(() => []);
    const sobrantes = abiertas.filter((s) => s.metadata === JSON.stringify({ anfitrion: 'Banco' }));
    for (const name of [...deBanco, ...sobrantes.map((s) => s.name)]) {
      await salas.deleteRoom(name).catch(() => {});
    }
  }
}

await main();
