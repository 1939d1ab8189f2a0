// Figures, not a test: GET /token (joining an open channel, with the group key) through a TLS front
// against straight to the stack's service, in turns in the same run (wrk, a Lua script adds the
// key); then the service's resident memory while a 300 MB chunked body is sent to it, through the
// front and straight. Needs the local stack (scripts/pila.sh start) and wrk.
//   node server/carga/medir.mjs   MOLTREX_MEDIR_S: seconds per wrk run (10), MOLTREX_MEDIR_RONDAS (3)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect as netConnect } from 'node:net';
import { connect as tlsConnect } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { asegurarPila, credenciales, dirPila, firmarJwt, puertoLibre } from '../../tests/comun/ayudas.mjs';
import { lanzarFrente } from '../../tests/comun/frente.mjs';
import { liberarRtc } from '../../tests/comun/participantes.mjs';
import { laPila, servicioDirecto } from '../../tests/comun/servicio.mjs';

const segundos = Number(process.env.MOLTREX_MEDIR_S ?? 10);
const rondas = Number(process.env.MOLTREX_MEDIR_RONDAS ?? 3);
const sala = 'sala-medida';

function abrirSala() {
  const { clave, secreto } = credenciales();
  const ahora = Math.floor(Date.now() / 1000);
  const jwt = firmarJwt({ iss: clave, nbf: ahora, exp: ahora + 60, video: { roomCreate: true } }, secreto);
  return fetch('http://127.0.0.1:7780/twirp/livekit.RoomService/CreateRoom', {
    method: 'POST',
    headers: { authorization: `Bearer ${jwt}`, 'content-type': 'application/json' },
    body: JSON.stringify({ name: sala, empty_timeout: 600 }),
  }).then((r) => {
    if (!r.ok) throw new Error(`CreateRoom: ${r.status}`);
  });
}

function wrk(url, guion) {
  const salida = execFileSync('wrk', ['-t1', '-c16', `-d${segundos}s`, '--latency', '-s', guion, url], { encoding: 'utf8' });
  const rps = Number(salida.match(/Requests\/sec:\s+([\d.]+)/)[1]);
  const p99 = salida.match(/^\s+99%\s+(\S+)\s*$/m)[1];
  const no2xx = Number(salida.match(/Non-2xx or 3xx responses:\s+(\d+)/)?.[1] ?? 0);
  return { rps, p99, no2xx };
}

const residente = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);

// POST /token with a chunked body of `megas` MB written as fast as the peer takes it, sampling the
// service's resident size meanwhile; stops writing once an answer (or the end) comes.
async function cuerpoTroceado(base, certificado, pid, megas) {
  const antes = residente(pid);
  let maximo = antes;
  const muestreo = setInterval(() => (maximo = Math.max(maximo, residente(pid))), 50);
  const { hostname, port, protocol } = new URL(base);
  const socket = protocol === 'https:'
    ? tlsConnect({ host: hostname, port: Number(port), ca: certificado })
    : netConnect(Number(port), hostname);
  const trozo = Buffer.concat([Buffer.from(`${(64 * 1024).toString(16)}\r\n`), Buffer.alloc(64 * 1024, 'x'), Buffer.from('\r\n')]);
  let enviados = 0;
  let recibido = '';
  let fin = false;
  const estado = await new Promise((resolver) => {
    const terminar = (que) => {
      fin = true;
      resolver(que);
    };
    socket.on('data', (d) => {
      recibido += d.toString('latin1');
      const m = recibido.match(/^HTTP\/1\.1 (\d+)/);
      if (m) terminar(Number(m[1]));
    });
    socket.on('error', (e) => terminar(e.code ?? e.message));
    socket.on('close', () => terminar('cerrada sin respuesta'));
    socket.once(protocol === 'https:' ? 'secureConnect' : 'connect', () => {
      socket.write(`POST /token?nombre=Ana HTTP/1.1\r\nHost: ${hostname}\r\nAuthorization: Bearer ${laPila().clave}\r\n` +
        'Transfer-Encoding: chunked\r\n\r\n');
      const escribir = () => {
        while (!fin && enviados < megas * 1048576) {
          enviados += 64 * 1024;
          if (!socket.write(trozo)) return socket.once('drain', escribir);
        }
        if (!fin) socket.write('0\r\n\r\n');
      };
      escribir();
    });
  });
  socket.destroy();
  await new Promise((r) => setTimeout(r, 300));
  clearInterval(muestreo);
  return { estado, antes, maximo, despues: residente(pid), enviadosMB: (enviados / 1048576).toFixed(1) };
}

asegurarPila();
await abrirSala();
const { clave, certificado } = laPila();
const dir = mkdtempSync(join(tmpdir(), 'moltrex-medir-'));
const guion = join(dir, 'clave.lua');
writeFileSync(guion, `wrk.headers["Authorization"] = "Bearer ${clave}"\n`);
// A front like the stack's, with its per-address request limit out of the way (wrk asks from one
// address far faster than any group would).
const frente = await lanzarFrente({
  direccion: '127.0.0.1', livekit: '127.0.0.1:7780', servicio: '127.0.0.1:7790',
  puertoLivekit: await puertoLibre(), puertoServicio: await puertoLibre(), peticiones: 99999,
});
const pid = Number(readFileSync(join(dirPila, 'servicio.pid'), 'utf8'));
try {
  for (const ruta of [`/token?nombre=Ana&sala=${sala}`, '/sesiones']) {
    // In turns, so that a busy stretch of the machine weighs on both.
    const filas = [];
    for (let ronda = 1; ronda <= rondas; ronda++) {
      filas.push({ ronda, como: 'directo (http)', ...wrk(servicioDirecto + ruta, guion) });
      filas.push({ ronda, como: 'frente (https)', ...wrk(frente.servicio + ruta, guion) });
    }
    console.log(`GET ${ruta} con la clave, wrk -t1 -c16 -d${segundos}s, loopback`);
    for (const f of filas) {
      console.log(`  ronda ${f.ronda} ${f.como.padEnd(15)} ${f.rps.toFixed(0).padStart(7)} req/s  p99 ${f.p99.padStart(8)}  no 2xx: ${f.no2xx}`);
    }
    const mediana = (como) => {
      const v = filas.filter((f) => f.como === como).map((f) => f.rps).sort((a, b) => a - b);
      return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
    };
    const [d, f] = [mediana('directo (http)'), mediana('frente (https)')];
    console.log(`  medianas: directo ${d.toFixed(0)} req/s, frente ${f.toFixed(0)} req/s (frente / directo ${(f / d).toFixed(2)})\n`);
  }

  console.log('POST /token con 300 MB troceados (Transfer-Encoding: chunked); memoria residente del servicio:');
  for (const [como, base, ca] of [['frente (https)', frente.servicio, frente.certificado], ['directo (http)', servicioDirecto, undefined]]) {
    const r = await cuerpoTroceado(base, ca, pid, 300);
    console.log(`  ${como.padEnd(15)} respuesta ${r.estado}; enviado hasta ${r.enviadosMB} MB; ` +
      `${r.antes} kB antes, ${r.maximo} kB como máximo durante, ${r.despues} kB después`);
  }
} finally {
  await frente.parar();
  rmSync(dir, { recursive: true, force: true });
  await liberarRtc();
}
