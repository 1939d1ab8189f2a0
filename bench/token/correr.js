// Benchmark of the token service on loopback (prints figures; it is not a test).
//  1. GET /token with wrk: moltrex-servicio beside the reference Node implementation
//     (referencia.js), one run each, same URL: req/s, p99 and their ratio; then the same
//     service through a TLS front (config/frente.conf.in, the stack's certificate) against
//     straight to it, in the same run. Every request carries the group key.
//  2. GET /sesiones with 50 clients polling every 5 s: how many LiveKit API calls per second
//     that causes, counted by a proxy between a service instance and LiveKit.
// Needs the local stack running (correr.sh starts it) and wrk. wrk checks no certificate: the
// front it measures is this script's own.
import { execFileSync, spawn } from 'node:child_process';
import http from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { RoomServiceClient } from 'livekit-server-sdk';
import { credenciales, dirPila, dormir, hasta, puertoLibre } from '../../tests/comun/ayudas.mjs';
import { invitacionDeLaPila, lanzarFrente } from '../../tests/comun/frente.mjs';
import { entornoDeServicio, lanzarServicio } from '../../tests/comun/servicio.mjs';

const aqui = dirname(fileURLToPath(import.meta.url));
const pila = invitacionDeLaPila();
// LiveKit and the service on loopback, where the fronts lead. The run's own room calls go
// there too: they set the measurement up, and a front closes idle keep-alive connections
// between the phases, which the SDK's client does not retry.
const livekitLocal = '127.0.0.1:7780';
const livekit = `http://${livekitLocal}`;
const servicioLocal = '127.0.0.1:7790';
const servicio = `http://${servicioLocal}`;
const conClave = ['-H', `Authorization: Bearer ${pila.clave}`];
const segundosWrk = Number(process.env.BENCH_WRK_S ?? 10);
const segundosSalaNueva = Number(process.env.BENCH_SALA_NUEVA_S ?? 3);
const segundosSesiones = Number(process.env.BENCH_SESIONES_S ?? 30);
const clientes = 50;
const periodoMs = 5000;

const { clave, secreto } = credenciales();
const entorno = entornoDeServicio();

const esperarQueResponda = (url) =>
  hasta(() => fetch(url).then(() => true, () => false), { cada: 100, que: `que ${url} responda` });

function aMs(valor, unidad) {
  return Number(valor) * { us: 0.001, ms: 1, s: 1000, m: 60000 }[unidad];
}

function wrk(url, segundos, conexiones) {
  const salida = execFileSync('wrk', ['-t1', `-c${conexiones}`, `-d${segundos}s`, '--latency', ...conClave, url], {
    encoding: 'utf8',
  });
  const rps = Number(salida.match(/Requests\/sec:\s+([\d.]+)/)[1]);
  const [, v, u] = salida.match(/^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$/m);
  const fallidas = salida.match(/Non-2xx or 3xx responses:\s+(\d+)/)?.[1] ?? '0';
  const errores = salida.match(/Socket errors:.*$/m)?.[0] ?? '';
  return { rps, p99: aMs(v, u), fallidas: Number(fallidas), errores };
}

function comparar(titulo, ruta, segundos, conexiones, [a, urlA], [b, urlB]) {
  const primero = wrk(urlA + ruta, segundos, conexiones);
  const segundo = wrk(urlB + ruta, segundos, conexiones);
  console.log(`\n${titulo}: GET ${ruta}  (wrk -t1 -c${conexiones} -d${segundos}s, loopback)`);
  for (const [quien, r] of [[a, primero], [b, segundo]]) {
    const extra = r.fallidas ? `  (¡${r.fallidas} respuestas no 2xx!)` : '';
    console.log(`  ${quien.padEnd(28)} ${r.rps.toFixed(0).padStart(8)} req/s   p99 ${r.p99.toFixed(2).padStart(7)} ms${extra} ${r.errores}`);
  }
  console.log(`  razón (${a} / ${b}): ${(primero.rps / segundo.rps).toFixed(2)}× req/s, ` +
    `${(primero.p99 / segundo.p99).toFixed(2)}× p99`);
}

const compararToken = (titulo, ruta, segundos, conexiones, referencia) =>
  comparar(titulo, ruta, segundos, conexiones, ['moltrex-servicio', servicio], ['referencia Node', referencia]);

// Forwards to LiveKit and counts the Twirp calls per method.
function proxyQueCuenta(puerto) {
  const cuentas = new Map();
  const servidor = http.createServer((req, res) => {
    const metodo = req.url.split('/').pop();
    cuentas.set(metodo, (cuentas.get(metodo) ?? 0) + 1);
    const haciaLiveKit = http.request(`http://${livekitLocal}${req.url}`, { method: req.method, headers: req.headers }, (r) => {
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
  const instancia = await lanzarServicio(['--livekit-api', `http://127.0.0.1:${puertoProxy}`,
    '--claves-archivo', join(dirPila, 'claves')], { puerto: puertoServicio });
  const { base } = instancia;
  try {
    cuentas.clear();
    let peticiones = 0;
    let fallos = 0;
    const fin = Date.now() + segundosSesiones * 1000;
    const inicio = Date.now();
    const cliente = async () => {
      await dormir(Math.random() * periodoMs);  // clients do not poll in step
      while (Date.now() < fin) {
        const siguiente = Date.now() + periodoMs;
        const r = await fetch(`${base}/sesiones`, {
          headers: { authorization: `Bearer ${pila.clave}` },
          signal: AbortSignal.timeout(10000),
        }).catch(() => null);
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
    instancia.proceso.kill('SIGTERM');
    servidor.close();
  }
}

async function main() {
  const salas = new RoomServiceClient(livekit, clave, secreto);
  const deBanco = ['sala-bench1', 'sala-bench2', 'sala-bench3'];
  for (const name of deBanco) await salas.createRoom({ name, emptyTimeout: 600 });
  // A front of this run's own before the stack's service, with the stack's certificate and a
  // request limit far above what wrk reaches, so that what it costs is measured, not its limiter.
  const frente = await lanzarFrente({
    direccion: '127.0.0.1',
    livekit: livekitLocal,
    servicio: servicioLocal,
    puertoLivekit: await puertoLibre(),
    puertoServicio: await puertoLibre(),
    peticiones: 99999,
    certificado: { archivoCertificado: pila.archivoCertificado, archivoClave: join(dirPila, 'clave-certificado.pem') },
  });
  const puertoReferencia = await puertoLibre();
  const referencia = spawn(process.execPath, [join(aqui, 'referencia.js'), String(puertoReferencia), `http://${livekitLocal}`],
    { env: entorno, stdio: 'inherit' });
  const baseReferencia = `http://127.0.0.1:${puertoReferencia}`;
  try {
    await esperarQueResponda(`${baseReferencia}/`);
    compararToken('Entrar en un canal abierto', `/token?nombre=Ana&sala=${deBanco[0]}`, segundosWrk, 16,
      baseReferencia);
    comparar('Entrar en un canal abierto, con y sin frente', `/token?nombre=Ana&sala=${deBanco[0]}`, segundosWrk, 16,
      ['a través del frente TLS', frente.servicio], ['directo al servicio', servicio]);
    const abiertas = (await salas.listRooms()).filter((s) => /^sala-[0-9a-z]{6}$/.test(s.name)).length;
    await medirSesiones(abiertas);
    // Last: every request opens a room; they are closed again below.
    compararToken('Abrir un canal nuevo', '/token?nombre=Banco', segundosSalaNueva, 4, baseReferencia);
  } finally {
    await frente.parar();
    referencia.kill('SIGTERM');
    const abiertas = await salas.listRooms().catch(() => []);
    const sobrantes = abiertas.filter((s) => s.metadata === JSON.stringify({ anfitrion: 'Banco' }));
    for (const name of [...deBanco, ...sobrantes.map((s) => s.name)]) {
      await salas.deleteRoom(name).catch(() => {});
    }
  }
}

await main();
