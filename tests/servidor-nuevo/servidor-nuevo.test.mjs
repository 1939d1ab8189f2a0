// A new group on separate hosts, as the README has it: a server on a fresh Debian 12 (a root made
// with debootstrap, tests/servidor-nuevo/maquinas.sh) in a network namespace of its own, set up
// with the one command, `configurar-servidor.sh --servidor <its address> --instalar --paquetes
// <the CI's packages>`, and two members, each a Chromium in a namespace of its own, joined to the
// server only, that join a call with the invitation it printed and hear each other; then m1's
// network goes for 5 s, and LiveKit is restarted on the server, and each time the call comes back
// by itself. A capture of each member's cable shows no name looked up and no packet to any
// address but the server's, multicast included, the whole time.
//
// The gap with a real server: systemd is not PID 1 in that root. tests/servidor-nuevo/systemctl
// runs each unit's ExecStart as the unit says (its credentials copied to a folder only the run's
// user reads, DynamicUser as a fresh unprivileged uid), without systemd's sandboxing.
//
// Needs root, build/paquete/paquetes with moltrex-servicio and moltrex-livekit (the packages stage
// leaves them there; MOLTREX_PAQUETES names another folder), the Debian mirror (for the packages'
// dependencies, fetched before the network is cut), tcpdump and Chromium.
// MOLTREX_SERVIDOR_DEBIAN=trixie: the server on Debian 13 instead, with MOLTREX_PAQUETES naming the
// packages built on Debian 13.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, lstatSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';
import { detener, hasta, OTRA_VOZ, raiz, VOZ, vivo } from '../comun/ayudas.mjs';
import { lanzarChromiumConMicrofono } from '../comun/chromium.mjs';
import { leerInvitacion } from '../comun/frente.mjs';
import { conexionesDe, ORIGEN, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import {
  abrirCanal, configuracion, entrarEn, esperarEstado, esperarPantalla, escribirInvitacion, evaluar, instantanea, nombreUnico, oyeA,
} from '../../ui/e2e/comun.mjs';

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

// A capture of the member's traffic, until `paquetes`: on its cable's end in the bridge's
// namespace, which stays up while the member's own interface is down (a capture on a downed
// interface ends), every frame from or to the member's interface (its MAC address): all it sends,
// all it is sent, and not the frames the bridge floods down every cable while it has not learnt
// where a downed member is. `vez` tells captures apart.
async function capturar(miembro, vez = 1) {
  const archivo = join(DIR, `${miembro}-${vez}.pcap`);
  const mac = JSON.parse(execFileSync('ip', ['-n', `${PREFIJO}-${miembro}`, '-j', 'link', 'show', 'eth0'], { encoding: 'utf8' }))[0].address;
  const hijo = spawn('ip', ['netns', 'exec', `${PREFIJO}-red`, 'tcpdump', '-i', `a-${miembro}`, '-n', '-U', '-w', archivo, 'ether', 'host', mac],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  procesos.push(hijo);
  let registro = '';
  hijo.stderr.on('data', (d) => (registro += d));
  await hasta(() => {
    if (!vivo(hijo)) throw new Error(`tcpdump terminó: ${registro}`);
    return new RegExp(`listening on a-${miembro}`).test(registro);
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

// What a capture of each member holds: packets with the server only, over IPv4 (no name looked
// up, nothing to any other address, multicast included: no IGMP, no mDNS), the voice over UDP
// 7882, and the address resolution of the link.
async function sinNadieMas(capturas, cuando) {
  for (const [miembro, direccion] of Object.entries(MIEMBROS)) {
    const lineas = await capturas[miembro].paquetes();
    const ip = lineas.filter((l) => / IP /.test(l));
    assert.ok(ip.length > 100, `${miembro} (${cuando}): casi nada capturado (${ip.length} paquetes)`);
    const ajenos = [];
    let medios = 0;
    for (const linea of ip) {
      // "<t> IP 10.77.0.2.40000 > 10.77.0.1.7882: UDP, length 100"; "<t> IP 10.77.0.2 > 224.0.0.22: igmp ..."
      const m = linea.match(/ IP (\d+\.\d+\.\d+\.\d+)(?:\.(\d+))? > (\d+\.\d+\.\d+\.\d+)(?:\.(\d+))?:/);
      if (!m) {
        ajenos.push(linea);
        continue;
      }
      const [, origen, puertoOrigen, destino, puertoDestino] = m;
      const conElServidor = (origen === direccion && destino === SERVIDOR) || (origen === SERVIDOR && destino === direccion);
      if (!conElServidor || puertoOrigen === '53' || puertoDestino === '53') ajenos.push(linea);
      if (destino === SERVIDOR && puertoDestino === '7882') medios++;
    }
    assert.deepEqual(ajenos.slice(0, 20), [], `${miembro} (${cuando}): paquetes que no son con el servidor (${ajenos.length})`);
    assert.ok(medios > 50, `${miembro} (${cuando}): la voz no fue al servidor por UDP 7882 (${medios} paquetes)`);
    // Nothing but IPv4 with the server and the address resolution of the link.
    const otros = lineas.filter((l) => !/ IP /.test(l) && !/ ARP, /.test(l));
    assert.deepEqual(otros.slice(0, 20), [], `${miembro} (${cuando}): otros paquetes`);
  }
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
    error.message += consolas(a, b);
    throw error;
  }
  // A few seconds of the call, for each capture to hold each voice going to the server.
  await dormir(3000);
  // The call stays for the tests below, under captures of their own, started before these end.
  enLlamada = personas;
  capturasDeLaLlamada = { m1: await capturar('m1', 2), m2: await capturar('m2', 2) };
  await sinNadieMas(capturas, 'al entrar');
});

let enLlamada;
let capturasDeLaLlamada;

const consolas = (...usuarios) =>
  usuarios.map((u) => `\n--- consola de ${u.nombre}:\n${u.consola.join('\n')}`).join('') + `\n${registros()}`;

// The member's identity in its own call, and the server's room.
const yo = (estado) => estado.participantes.find((p) => p.esLocal)?.identidad;

// `u`'s call since `t0` (its page's clock) as its broadcasts tell it: each change of connected,
// coming back or number of people, with its time from `t0`.
const cambiosDesde = (u, t0) =>
  evaluar(u, (t0) => {
    const cambios = [];
    for (const { t, estado } of window.moltrexPrueba.difusiones) {
      if (t <= t0) continue;
      const cambio = { t: Math.round(t - t0), conectada: estado.conectada, reconectando: estado.reconectando, personas: estado.participantes.length, sala: estado.sala };
      const ultimo = cambios.at(-1);
      if (!ultimo || ultimo.conectada !== cambio.conectada || ultimo.reconectando !== cambio.reconectando || ultimo.personas !== cambio.personas) cambios.push(cambio);
    }
    return { cambios, ahora: Math.round(performance.now() - t0) };
  }, t0);
const enLaLlamada = (c, sala) => c.conectada && !c.reconectando && c.personas === 2 && c.sala === sala;

// When `u` is back in `sala` with both people, as the same identity `identidad`, since `t0` (its
// page's clock), counted from `desde` (ms after `t0`): in the call since its last drop, and so
// for `calma` ms (a call that has not yet noticed its network went is not back); fails after
// `ms`. Gives the ms from `desde` to its return (0 for a call that never dropped) and its changes.
async function deVuelta(u, sala, identidad, t0, desde, { ms, calma = 3000 }) {
  const limite = Date.now() + ms;
  let visto;
  await hasta(async () => {
    visto = await cambiosDesde(u, t0);
    const ultimo = visto.cambios.at(-1);
    return ultimo && enLaLlamada(ultimo, sala) && visto.ahora - Math.max(ultimo.t, desde) >= calma;
  }, { ms: Math.max(1, limite - Date.now()), que: `${u.nombre} de vuelta en ${sala}` }).catch((error) => {
    error.message += `; cambios: ${JSON.stringify(visto?.cambios)}`;
    throw error;
  });
  const estado = await instantanea(u);
  assert.ok(estado.conectada && estado.sala === sala && estado.participantes.length === 2, JSON.stringify(estado));
  assert.equal(yo(estado), identidad, `${u.nombre}: la misma identidad en la sala`);
  const cayo = visto.cambios.some((c) => !c.conectada);
  return { ms: cayo ? Math.max(0, visto.cambios.at(-1).t - desde) : 0, cayo, cambios: visto.cambios };
}

test('la red de un miembro se cae 5 s y vuelve: vuelve solo al mismo canal, se oyen, el otro no se fue', { timeout: 180000 }, async (t) => {
  assert.ok(enLlamada, 'no hubo llamada');
  const { m1: a, m2: b } = enLlamada;
  const { sala } = await instantanea(a);
  const identidades = { a: yo(await instantanea(a)), b: yo(await instantanea(b)) };
  const relojes = { a: await evaluar(a, () => performance.now()), b: await evaluar(b, () => performance.now()) };
  const m1 = `${PREFIJO}-m1`;
  try {
    execFileSync('ip', ['-n', m1, 'link', 'set', 'eth0', 'down']);
    await dormir(5000);
    execFileSync('ip', ['-n', m1, 'link', 'set', 'eth0', 'up']);
    // The address stays on a downed interface and the link's route comes back with it; put back
    // whatever did not.
    if (!execFileSync('ip', ['-n', m1, '-4', 'addr', 'show', 'dev', 'eth0'], { encoding: 'utf8' }).includes(`${MIEMBROS.m1}/24`)) {
      execFileSync('ip', ['-n', m1, 'addr', 'add', `${MIEMBROS.m1}/24`, 'dev', 'eth0']);
    }
    if (!execFileSync('ip', ['-n', m1, 'route', 'show', '10.77.0.0/24'], { encoding: 'utf8' }).trim()) {
      execFileSync('ip', ['-n', m1, 'route', 'add', '10.77.0.0/24', 'dev', 'eth0']);
    }
    const subida = Math.round((await evaluar(a, () => performance.now())) - relojes.a);
    const inicio = Date.now();
    const vuelta = await deVuelta(a, sala, identidades.a, relojes.a, subida, { ms: 60000 });
    await oyeA(a, b.nombre, 30000);
    await oyeA(b, a.nombre, 30000);
    const oyendose = Date.now() - inicio;
    // The other member stayed in the call the whole time, as itself.
    const deB = await cambiosDesde(b, relojes.b);
    assert.ok(deB.cambios.every((c) => c.conectada && !c.reconectando && c.sala === sala), `${b.nombre} salió de la llamada: ${JSON.stringify(deB.cambios)}`);
    const estadoDeB = await instantanea(b);
    assert.equal(estadoDeB.sala, sala);
    assert.equal(yo(estadoDeB), identidades.b);
    const mensaje = `red de m1 caída a los 0 ms y de vuelta a los ${subida} ms → m1 ` +
      (vuelta.cayo ? `en el canal otra vez ${vuelta.ms} ms después` : 'siguió en la llamada') +
      `, oyéndose los dos ${oyendose} ms después; la llamada de m1: ${JSON.stringify(vuelta.cambios.map(({ sala: _, ...c }) => c))}`;
    t.diagnostic(mensaje);
    console.log(`servidor-nuevo: ${mensaje}`);
  } catch (error) {
    error.message += consolas(a, b);
    throw error;
  } finally {
    execFileSync('ip', ['-n', m1, 'link', 'set', 'eth0', 'up']);
  }
});

test('LiveKit reiniciado en el servidor: los dos vuelven solos al mismo canal en 10 s y se oyen', { timeout: 180000 }, async (t) => {
  assert.ok(enLlamada, 'no hubo llamada');
  const { m1: a, m2: b } = enLlamada;
  const { sala } = await instantanea(a);
  const identidades = { a: yo(await instantanea(a)), b: yo(await instantanea(b)) };
  const relojes = { a: await evaluar(a, () => performance.now()), b: await evaluar(b, () => performance.now()) };
  try {
    const inicio = Date.now();
    servidor('systemctl restart moltrex-livekit');
    // LiveKit answers again once its HTTP port does, on the server's loopback.
    await hasta(() => servidor('curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1:7780/') === '200',
      { ms: 30000, que: 'LiveKit respondiendo otra vez' });
    const responde = { a: Math.round((await evaluar(a, () => performance.now())) - relojes.a), b: Math.round((await evaluar(b, () => performance.now())) - relojes.b) };
    const respondeEn = Date.now() - inicio;
    const [deA, deB] = await Promise.all([
      deVuelta(a, sala, identidades.a, relojes.a, responde.a, { ms: 10000 + 3000 }),
      deVuelta(b, sala, identidades.b, relojes.b, responde.b, { ms: 10000 + 3000 }),
    ]);
    for (const [u, vuelta] of [[a, deA], [b, deB]]) {
      assert.ok(vuelta.cayo, `${u.nombre}: la llamada no se cortó: ${JSON.stringify(vuelta.cambios)}`);
      assert.ok(vuelta.ms <= 10000, `${u.nombre}: de vuelta ${vuelta.ms} ms después de responder LiveKit`);
    }
    // Both calls did go: this was a comeback, not a call that never noticed.
    await oyeA(a, b.nombre, 30000);
    await oyeA(b, a.nombre, 30000);
    const mensaje = `systemctl restart moltrex-livekit → LiveKit responde: ${respondeEn} ms;` +
      ` de ahí a cada uno en el canal: m1 ${deA.ms} ms, m2 ${deB.ms} ms`;
    t.diagnostic(mensaje);
    console.log(`servidor-nuevo: ${mensaje}`);
  } catch (error) {
    error.message += consolas(a, b);
    throw error;
  }
});

test('en toda la llamada, con la red caída y LiveKit reiniciado, nada más que el servidor en las capturas', { timeout: 60000 }, async () => {
  assert.ok(capturasDeLaLlamada, 'no hubo llamada');
  for (const navegador of navegadores.splice(0)) await navegador.close();
  await sinNadieMas(capturasDeLaLlamada, 'en la llamada');
});
