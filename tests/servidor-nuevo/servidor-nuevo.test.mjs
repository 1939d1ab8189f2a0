// A new group on separate hosts, as the README has it: a server on a fresh Debian 12 (a root made
// with debootstrap, tests/servidor-nuevo/maquinas.sh) in a network namespace of its own, set up
// with the one command, `configurar-servidor.sh --servidor <its address> --instalar --paquetes
// <the CI's packages>`, and two members, each a Chromium in a namespace of its own, joined to the
// server only, that join a call with the invitation it printed and hear each other. A capture on
// each member's interface shows no name looked up and no packet to any address but the server's.
//
// The gap with a real server: systemd is not PID 1 in that root. tests/servidor-nuevo/systemctl
// runs each unit's ExecStart as the unit says (its credentials copied to a folder only the run's
// user reads, DynamicUser as a fresh unprivileged uid), without systemd's sandboxing.
//
// Needs root, build/paquete/paquetes with moltrex-servicio and moltrex-livekit (the packages stage
// leaves them there; MOLTREX_PAQUETES names another folder), the Debian mirror (for the packages'
// dependencies, fetched before the network is cut), tcpdump and Chromium.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, lstatSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { detener, hasta, OTRA_VOZ, raiz, VOZ, vivo } from '../comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../comun/chromium.mjs';
import { leerInvitacion } from '../comun/frente.mjs';
import { conexionesDe, ORIGEN, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { abrirCanal, configuracion, entrarEn, esperarPantalla, escribirInvitacion, nombreUnico, oyeA } from '../../ui/e2e/comun.mjs';

const PREFIJO = `mx${process.pid}`;
const DIR = `/var/tmp/moltrex-servidor-nuevo-${process.pid}`;
const SISTEMA = join(DIR, 'raiz');
const MAQUINAS = join(raiz, 'tests', 'servidor-nuevo', 'maquinas.sh');
const PAQUETES = process.env.MOLTREX_PAQUETES ?? join(raiz, 'build', 'paquete', 'paquetes');
const SERVIDOR = '10.77.0.1';
const MIEMBROS = { m1: '10.77.0.2', m2: '10.77.0.3' };

// A command inside the server: its namespace, its root, a clean environment.
const enElServidor = (orden) => [
  'ip', 'netns', 'exec', `${PREFIJO}-srv`, 'chroot', SISTEMA, '/usr/bin/env', '-i', 'HOME=/root', 'LANG=C.UTF-8',
  'PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin', 'bash', '-c', orden,
];
const servidor = (orden) => {
  const [programa, ...resto] = enElServidor(orden);
  return execFileSync(programa, resto, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
};
// The units' own output, where the test systemctl keeps it, for a failure's message.
const registros = () => {
  const carpeta = join(SISTEMA, 'var', 'log', 'systemctl-de-prueba');
  if (!existsSync(carpeta)) return '';
  return readdirSync(carpeta).map((f) => `--- ${f}\n${readFileSync(join(carpeta, f), 'utf8').slice(-3000)}`).join('\n');
};

// The set-up, as the admin runs it on the server: its output, its status and its time.
function configurar(...argumentos) {
  const orden = `cd /root/moltrex && exec bash scripts/configurar-servidor.sh ${argumentos.join(' ')}`;
  const [programa, ...resto] = enElServidor(orden);
  return new Promise((resolver) => {
    const inicio = process.hrtime.bigint();
    let listo = null;
    let salida = '';
    let errores = '';
    const hijo = spawn(programa, resto, { stdio: ['ignore', 'pipe', 'pipe'] });
    hijo.stdout.on('data', (d) => {
      salida += d;
      if (listo === null && /^configurar-servidor: todo listo$/m.test(salida)) listo = Number(process.hrtime.bigint() - inicio) / 1e9;
    });
    hijo.stderr.on('data', (d) => (errores += d));
    hijo.once('exit', (estado) => resolver({ estado, salida, errores, segundos: listo }));
  });
}

let invitacion;
const procesos = [];
const navegadores = [];

before(async () => {
  assert.equal(process.getuid(), 0, 'hace falta root (debootstrap, chroot, espacios de red)');
  execFileSync('bash', [MAQUINAS, 'preparar', DIR, PREFIJO, PAQUETES], { stdio: ['ignore', 'inherit', 'inherit'], timeout: 900000 });
});

after(async () => {
  for (const navegador of navegadores) await navegador.close().catch(() => {});
  for (const proceso of procesos) await detener(proceso);
  try {
    servidor('systemctl stop nginx moltrex-servicio moltrex-livekit');
  } catch {
    // The namespace may not be there; what is left goes with it below.
  }
  execFileSync('bash', [MAQUINAS, 'limpiar', DIR, PREFIJO], { stdio: ['ignore', 'inherit', 'inherit'] });
});

test('en el servidor, una orden: los paquetes, cada archivo en su sitio, todo en marcha y comprobado', { timeout: 600000 }, async (t) => {
  const r = await configurar('--servidor', SERVIDOR, '--instalar', '--paquetes', '/root/paquetes');
  assert.equal(r.estado, 0, `${r.salida}\n${r.errores}\n${registros()}`);
  assert.ok(r.segundos !== null, `sin «todo listo»:\n${r.salida}`);
  const linea = r.salida.split('\n').filter((l) => l.startsWith('invitación: '));
  assert.equal(linea.length, 1, r.salida);
  invitacion = leerInvitacion(linea[0]);
  assert.equal(invitacion.host, SERVIDOR);
  assert.match(r.salida, /comprobado a través del frente \(por 10\.77\.0\.1\)/);
  const mensaje = `--instalar → «todo listo»: ${r.segundos.toFixed(1)} s`;
  t.diagnostic(mensaje);
  console.log(`servidor-nuevo: ${mensaje}`);

  // Where each file went, with its owner and mode.
  const casos = [
    ...['servicio.env', 'livekit-secreto', 'claves', 'certificado.pem', 'clave-certificado.pem', 'frente-secreto'].map((f) => [
      `etc/moltrex-servicio/${f}`, 0o600]),
    ['etc/moltrex-livekit/livekit.yaml', 0o600],
    ['root/moltrex/servidor-moltrex/invitacion', 0o600],
  ];
  for (const [ruta, modo] of casos) {
    const s = statSync(join(SISTEMA, ruta));
    assert.equal(s.mode & 0o777, modo, ruta);
    assert.equal(s.uid, 0, ruta);
    assert.equal(s.gid, 0, ruta);
  }
  assert.equal(readlinkSync(join(SISTEMA, 'etc/nginx/sites-enabled/moltrex-servicio')), '/etc/nginx/sites-available/moltrex-servicio');
  assert.ok(lstatSync(join(SISTEMA, 'etc/nginx/sites-enabled/moltrex-servicio')).isSymbolicLink());
  const livekit = readFileSync(join(SISTEMA, 'etc/moltrex-livekit/livekit.yaml'), 'utf8');
  assert.match(livekit, /^ {2}node_ip: 10\.77\.0\.1$/m);
  assert.doesNotMatch(livekit, /use_external_ip/);

  // LiveKit and the service run as users of their own, not root, with their credentials where
  // only they read them.
  for (const [unidad, programa] of [['moltrex-livekit', 'livekit-server'], ['moltrex-servicio', 'moltrex-servicio']]) {
    const pids = execFileSync('ip', ['netns', 'pids', `${PREFIJO}-srv`], { encoding: 'utf8' }).trim().split('\n');
    const suyo = pids.find((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, 'latin1').split('\0')[0].endsWith(`/${programa}`);
      } catch {
        return false;
      }
    });
    assert.ok(suyo, `${programa} no está en marcha:\n${registros()}`);
    const uid = Number(readFileSync(`/proc/${suyo}/status`, 'utf8').match(/^Uid:\s+(\d+)/m)[1]);
    assert.ok(uid >= 61184 && uid < 65520, `${programa} corre con el uid ${uid}`);
    const credenciales = statSync(join(SISTEMA, 'run/credentials', `${unidad}.service`));
    assert.equal(credenciales.uid, uid);
    assert.equal(credenciales.mode & 0o777, 0o500);
    // Nothing secret in its arguments.
    const argumentos = readFileSync(`/proc/${suyo}/cmdline`, 'latin1');
    assert.ok(!argumentos.includes(invitacion.clave));
    assert.ok(!argumentos.includes(readFileSync(join(SISTEMA, 'etc/moltrex-servicio/livekit-secreto'), 'utf8').trim()));
  }

  // The same command again: the same invitation, installed and checked again.
  const otraVez = await configurar('--servidor', SERVIDOR, '--instalar', '--paquetes', '/root/paquetes');
  assert.equal(otraVez.estado, 0, `${otraVez.salida}\n${otraVez.errores}`);
  assert.match(otraVez.salida, /la misma configuración/);
  assert.equal(leerInvitacion(otraVez.salida.split('\n').find((l) => l.startsWith('invitación: '))).codigo, invitacion.codigo);
  // Another server on the installed folder: refused, with the commands that make a new one.
  const otro = await configurar('--servidor', '10.77.0.9', '--instalar', '--paquetes', '/root/paquetes');
  assert.equal(otro.estado, 2, otro.salida);
  assert.match(otro.errores, /es la instalada en esta máquina/);
  assert.match(otro.errores, /--servidor 10\.77\.0\.9 --destino servidor-moltrex --instalar --paquetes \/root\/paquetes --reemplazar/);

  // A step that fails says which and where to look; once its cause is gone, the same command
  // finishes. Here something else holds LiveKit's loopback port, so the service reaches no LiveKit.
  const ajeno = spawn('ip', ['netns', 'exec', `${PREFIJO}-srv`, process.execPath, '-e',
    "require('net').createServer((s) => s.end('no soy LiveKit\\n')).listen(7780, '127.0.0.1', () => console.log('escucha'))"],
  { stdio: ['ignore', 'pipe', 'ignore'] });
  procesos.push(ajeno);
  try {
    servidor('systemctl stop moltrex-livekit');
    let escucha = '';
    ajeno.stdout.on('data', (d) => (escucha += d));
    await hasta(() => escucha.includes('escucha'), { que: 'el puerto 7780 ocupado' });
    const fallo = await configurar('--servidor', SERVIDOR, '--instalar', '--paquetes', '/root/paquetes');
    assert.equal(fallo.estado, 1, `${fallo.salida}\n${fallo.errores}`);
    // LiveKit ends at once: the step that starts it fails (this systemctl sees it), or, where the
    // start is taken as done once the program runs, the check's token.
    assert.match(fallo.errores, new RegExp('^configurar-servidor: falló: (moltrex-livekit no arrancó\\n  Mira .*journalctl -u moltrex-livekit -n 50' +
      '|el servicio de tokens no da un token a través del frente.*\\n  Mira journalctl -u moltrex-servicio -n 50 \\(¿llega a LiveKit en 127\\.0\\.0\\.1:7780\\?\\))', 'm'));
    assert.match(fallo.errores, /no la repartas hasta que esto pase/);
    assert.doesNotMatch(fallo.salida, /todo listo/);
  } finally {
    await detener(ajeno);
  }
  const arreglado = await configurar('--servidor', SERVIDOR, '--instalar', '--paquetes', '/root/paquetes');
  assert.equal(arreglado.estado, 0, `${arreglado.salida}\n${arreglado.errores}\n${registros()}`);
  assert.match(arreglado.salida, /^configurar-servidor: todo listo$/m);
});

// A Chromium inside the member's namespace: a wrapper that runs Debian's Chromium through
// `ip netns exec`, keeping Playwright's pipe to it.
function envoltorio(miembro) {
  const archivo = join(DIR, `chromium-${miembro}`);
  writeFileSync(archivo, `#!/bin/sh\nexec ip netns exec ${PREFIJO}-${miembro} /usr/bin/chromium "$@"\n`, { mode: 0o755 });
  return archivo;
}

// A capture of everything on the member's interface, until `parar`.
async function capturar(miembro) {
  const archivo = join(DIR, `${miembro}.pcap`);
  const hijo = spawn('ip', ['netns', 'exec', `${PREFIJO}-${miembro}`, 'tcpdump', '-i', 'eth0', '-n', '-U', '-w', archivo],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  procesos.push(hijo);
  let registro = '';
  hijo.stderr.on('data', (d) => (registro += d));
  await hasta(() => {
    if (!vivo(hijo)) throw new Error(`tcpdump terminó: ${registro}`);
    return /listening on eth0/.test(registro);
  }, { que: `la captura en ${miembro}` });
  return {
    async paquetes() {
      hijo.kill('SIGINT');
      await hasta(() => !vivo(hijo), { que: `el final de la captura en ${miembro}` });
      return execFileSync('tcpdump', ['-r', archivo, '-n', '-tt'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
        .trim().split('\n').filter(Boolean);
    },
  };
}

const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

// A member's page: the test build, handed to Chromium through Playwright's pipe (no page server
// on any network), on the origin the token service is told to let in, with the connections the
// desktop host would allow; the invitation typed into its settings.
async function abrirMiembro(navegador, pagina, nombre) {
  const contexto = await navegador.newContext();
  // Chromium asks before a page reaches an address of the local network (here the server's); the
  // desktop host's pages reach it through the host's gateway on loopback instead.
  await contexto.grantPermissions(['local-network-access'], { origin: ORIGEN });
  await contexto.route(`${ORIGEN}/**`, (ruta) => {
    const camino = decodeURIComponent(new URL(ruta.request().url()).pathname);
    const archivo = join(pagina, camino === '/' ? 'index.html' : camino);
    if (camino.includes('..') || !existsSync(archivo) || !statSync(archivo).isFile()) return ruta.fulfill({ status: 404 });
    const cabeceras = { 'content-type': TIPOS[extname(archivo)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (extname(archivo) === '.html') cabeceras['content-security-policy'] = `connect-src 'self' blob: ${conexionesDe(SERVIDOR).join(' ')}`;
    return ruta.fulfill({ status: 200, headers: cabeceras, body: readFileSync(archivo) });
  });
  await contexto.addInitScript((valor) => localStorage.setItem('moltrex.configuracion', valor), JSON.stringify(configuracion(nombre)));
  const p = await contexto.newPage();
  const usuario = { pagina: p, contexto, nombre, consola: [], cdp: await contexto.newCDPSession(p) };
  p.on('console', (m) => usuario.consola.push(`${m.type()}: ${m.text()}`));
  p.on('pageerror', (e) => usuario.consola.push(`pageerror: ${e.message}`));
  await p.goto(`${ORIGEN}/`);
  await esperarPantalla(usuario, 'configuracion');
  await escribirInvitacion(usuario, invitacion.codigo);
  await esperarPantalla(usuario, 'sesiones');
  await p.reload();
  await esperarPantalla(usuario, 'sesiones');
  return usuario;
}

test('dos personas en otras dos máquinas entran con la invitación y se oyen, sin hablar con nadie más', { timeout: 300000 }, async () => {
  assert.ok(invitacion, 'el servidor no se instaló');
  // The test page stands for the desktop host, whose origin (moltrex://localhost) the service
  // lets in already; the page's own origin is added to the group's settings for this test.
  servidor(`sed -i 's|^MOLTREX_ORIGENES=.*|&,${ORIGEN}|' /etc/moltrex-servicio/servicio.env && systemctl restart moltrex-servicio`);
  const pagina = paginaConstruida();
  const capturas = { m1: await capturar('m1'), m2: await capturar('m2') };

  const voces = { m1: VOZ, m2: OTRA_VOZ };
  const personas = {};
  for (const miembro of ['m1', 'm2']) {
    process.env.CHROMIUM = envoltorio(miembro);
    const navegador = await lanzarChromiumConMicrofono(voces[miembro], { pines: [invitacion.pinBase64] });
    navegadores.push(navegador);
    personas[miembro] = await abrirMiembro(navegador, pagina, nombreUnico(miembro === 'm1' ? 'Ana' : 'Beto'));
  }
  delete process.env.CHROMIUM;
  const { m1: a, m2: b } = personas;
  try {
    await abrirCanal(a);
    await entrarEn(b, a.nombre, 2);
    await oyeA(a, b.nombre, 30000);
    await oyeA(b, a.nombre, 30000);
  } catch (error) {
    error.message += `\n--- consola de ${a.nombre}:\n${a.consola.join('\n')}\n--- consola de ${b.nombre}:\n${b.consola.join('\n')}\n${registros()}`;
    throw error;
  }
  for (const navegador of navegadores.splice(0)) await navegador.close();

  for (const [miembro, direccion] of Object.entries(MIEMBROS)) {
    const lineas = await capturas[miembro].paquetes();
    const ip = lineas.filter((l) => / IP /.test(l));
    assert.ok(ip.length > 100, `${miembro}: casi nada capturado (${ip.length} paquetes)`);
    const ajenos = [];
    const delEnlace = [];
    let medios = 0;
    for (const linea of ip) {
      // "<t> IP 10.77.0.2.40000 > 10.77.0.1.7882: UDP, length 100"
      const m = linea.match(/ IP (\d+\.\d+\.\d+\.\d+)(?:\.(\d+))? > (\d+\.\d+\.\d+\.\d+)(?:\.(\d+))?:/);
      if (!m) {
        ajenos.push(linea);
        continue;
      }
      const [, origen, puertoOrigen, destino, puertoDestino] = m;
      // What a member's engine says on its own link and no router passes on (224.0.0.0/24): its
      // membership of the multicast DNS group (IGMP) and the announcements, with no question, of
      // the .local names WebRTC gives its own addresses. Never a lookup: no mDNS question.
      if (destino.startsWith('224.0.0.')) {
        const anuncio = destino === '224.0.0.251' && puertoDestino === '5353' && / \[0q\] /.test(linea);
        const igmp = destino === '224.0.0.22' && / igmp /.test(linea);
        (anuncio || igmp ? delEnlace : ajenos).push(linea);
        continue;
      }
      const conElServidor = (origen === direccion && destino === SERVIDOR) || (origen === SERVIDOR && destino === direccion);
      if (!conElServidor || puertoOrigen === '53' || puertoDestino === '53') ajenos.push(linea);
      if (destino === SERVIDOR && puertoDestino === '7882') medios++;
    }
    if (delEnlace.length) console.log(`servidor-nuevo: ${miembro}: ${delEnlace.length} paquetes al propio enlace (IGMP, anuncios mDNS de WebRTC), ninguno a otra dirección`);
    assert.deepEqual(ajenos.slice(0, 20), [], `${miembro}: paquetes que no son con el servidor`);
    assert.ok(medios > 50, `${miembro}: la voz no fue al servidor por UDP 7882 (${medios} paquetes)`);
    // Nothing but IPv4 with the server and the address resolution of the link.
    const otros = lineas.filter((l) => !/ IP /.test(l) && !/ ARP, /.test(l));
    assert.deepEqual(otros.slice(0, 20), [], `${miembro}: otros paquetes`);
  }
});
