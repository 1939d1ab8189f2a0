// scripts/configurar-servidor.sh: what it refuses, what it writes for a name and for an address
// (certificate, keys file, front, invitation), that it never replaces a configuration in use, and
// the per-person invitations and their revocation (labels compared as text, every change of the
// keys file whole even when several runs change it at once).
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { detener, dormir, hasta, raiz, vivo } from '../comun/ayudas.mjs';
import { resumen } from '../comun/claves.mjs';
import { leerInvitacion, pinDe } from '../comun/frente.mjs';

const dir = mkdtempSync(join(tmpdir(), 'moltrex-configurar-'));
after(() => rmSync(dir, { recursive: true, force: true }));

// The script with `instalada` as the installed configuration (/etc/moltrex-servicio on a server):
// by default a folder that does not exist, whatever this machine has installed.
function configurar(...argumentos) {
  return configurarCon({}, ...argumentos);
}
function configurarCon({ instalada = join(dir, 'nada-instalado'), usuario } = {}, ...argumentos) {
  const orden = ['bash', join(usuario ? copiaLegible() : raiz, 'scripts', 'configurar-servidor.sh'), ...argumentos];
  const [programa, ...resto] = usuario ? ['setpriv', `--reuid=${usuario}`, '--regid=nogroup', '--clear-groups', '--', ...orden] : orden;
  return spawnSync(programa, resto, { encoding: 'utf8', env: { ...process.env, MOLTREX_CONFIGURACION_INSTALADA: instalada } });
}
// The two scripts in a folder that any user reads (the checkout may be under root's home), for
// a run as another user.
let copia;
function copiaLegible() {
  if (!copia) {
    copia = mkdtempSync(join(tmpdir(), 'moltrex-configurar-copia-'));
    after(() => rmSync(copia, { recursive: true, force: true }));
    mkdirSync(join(copia, 'scripts'));
    for (const nombre of ['configurar-servidor.sh', 'invitacion.sh']) copyFileSync(join(raiz, 'scripts', nombre), join(copia, 'scripts', nombre));
    chmodSync(copia, 0o755);
    chmodSync(join(copia, 'scripts'), 0o755);
  }
  return copia;
}
// Every file of a folder and its text (the lock aside).
const contenido = (d) =>
  Object.fromEntries(readdirSync(d).filter((f) => f !== 'claves.cerrojo').sort().map((f) => [f, readFileSync(join(d, f), 'utf8')]));

const invitacionDe = (salida) => {
  const lineas = salida.split('\n').filter((l) => l.startsWith('invitación: '));
  assert.equal(lineas.length, 1, `una línea de invitación en:\n${salida}`);
  return leerInvitacion(lineas[0]);
};
const claves = (d) => readFileSync(join(d, 'claves'), 'utf8');
const entradas = (d) => claves(d).split('\n').filter((l) => l && !l.startsWith('#'));

test('rechaza, sin escribir nada, un servidor o una IP que no son un nombre o una dirección', () => {
  const casos = [
    ['--servidor', 'voz.ejemplo.org\nkeys:'],
    ['--servidor', 'voz.ejemplo.org:7880'],
    ['--servidor', 'a b'],
    ['--servidor', 'x|y'],
    ['--servidor', '-voz'],
    ['--servidor', 'voz-.ejemplo.org'],
    ['--servidor', 'voz..ejemplo.org'],
    ['--servidor', 'voz.ejemplo.org.'],
    ['--servidor', '010.0.0.5'],
    ['--servidor', '10.0.0.256'],
    ['--servidor', '[2001:db8::1'],
    ['--servidor', '2001:db8::1::2'],
    ['--servidor', 'voz.ejemplo.org', '--ip-publica', '203.0.113.7\nkeys:'],
    ['--servidor', 'voz.ejemplo.org', '--ip-publica', 'voz.ejemplo.org'],
    ['--servidor', 'voz.ejemplo.org', '--persona', 'ana'],
    [],
  ];
  for (const [i, caso] of casos.entries()) {
    const destino = join(dir, `rechazo-${i}`);
    const r = configurar(...caso, '--destino', destino);
    assert.equal(r.status, 2, `${JSON.stringify(caso)}: ${r.stderr}`);
    assert.match(r.stderr, /^configurar-servidor: /);
    assert.ok(!existsSync(destino) || readdirSync(destino).length === 0, `${JSON.stringify(caso)} escribió en ${destino}`);
  }
});

test('un nombre o una dirección: certificado para ella, claves, frente, invitación, todo solo para su dueño', () => {
  const casos = [
    { servidor: 'Voz.Ejemplo.org', host: 'voz.ejemplo.org', san: 'DNS:voz.ejemplo.org' },
    { servidor: '203.0.113.7', host: '203.0.113.7', san: 'IP Address:203.0.113.7' },
    { servidor: '2001:DB8:0:0::1', host: '[2001:db8::1]', san: 'IP Address:2001:DB8:0:0:0:0:0:1' },
  ];
  for (const [i, { servidor, host, san }] of casos.entries()) {
    const destino = join(dir, `servidor-${i}`);
    const r = configurar('--servidor', servidor, '--destino', destino);
    assert.equal(r.status, 0, r.stderr);
    for (const archivo of readdirSync(destino)) {
      assert.equal(statSync(join(destino, archivo)).mode & 0o077, 0, `${servidor}: ${archivo} lo leen otros`);
    }

    const invitacion = invitacionDe(r.stdout);
    assert.equal(invitacion.host, host);
    const certificado = new X509Certificate(readFileSync(join(destino, 'certificado.pem')));
    assert.equal(pinDe(certificado), invitacion.pin, `${servidor}: el pin no es el del certificado`);
    assert.equal(certificado.subjectAltName, san);
    assert.equal(certificado.ca, false);
    assert.equal(certificado.publicKey.asymmetricKeyDetails.namedCurve, 'prime256v1');
    const texto = execFileSync('openssl', ['x509', '-noout', '-ext', 'extendedKeyUsage,basicConstraints'], {
      input: certificado.toString(), encoding: 'utf8',
    });
    assert.match(texto, /TLS Web Server Authentication/);
    assert.match(texto, /critical\s+CA:FALSE/);

    assert.deepEqual(entradas(destino), [`grupo ${resumen(invitacion.clave)}`]);
    assert.match(readFileSync(join(destino, 'servicio.env'), 'utf8'), new RegExp(`^MOLTREX_LIVEKIT_URL=wss://${host.replace(/[[\].]/g, '\\$&')}:7880$`, 'm'));
    assert.match(readFileSync(join(destino, 'servicio.env'), 'utf8'), /^MOLTREX_DIRECCION=127\.0\.0\.1$/m);
    const livekit = readFileSync(join(destino, 'livekit.yaml'), 'utf8');
    assert.match(livekit, /^port: 7780$/m);
    assert.match(livekit, /^bind_addresses:\n  - 127\.0\.0\.1$/m);
    const frente = readFileSync(join(destino, 'frente.conf'), 'utf8');
    assert.match(frente, /ssl_certificate \/etc\/moltrex-servicio\/certificado\.pem;/);
    assert.match(frente, /proxy_pass http:\/\/127\.0\.0\.1:7780;/);
    // The token service behind an upstream of kept-alive connections.
    assert.match(frente, /upstream moltrex_servicio \{\n    server 127\.0\.0\.1:7790;/);
    assert.match(frente, /proxy_pass http:\/\/moltrex_servicio;/);
    execFileSync('bash', ['-c', `printf 'events {}\\nhttp {\\n' >"$1/prueba.conf"; sed 's|/etc/moltrex-servicio/|'"$1"'/|; s|/var/log/nginx|'"$1"'|' "$1/frente.conf" >>"$1/prueba.conf"; echo '}' >>"$1/prueba.conf"; nginx -t -q -p "$1" -e "$1/errores.log" -c "$1/prueba.conf" -g "pid $1/nginx.pid;"`, '_', destino]);
  }
});

test('cada vez un par y una invitación distintos, y la misma carpeta otra vez no sustituye nada de un servidor en uso', () => {
  const primero = join(dir, 'primero');
  const segundo = join(dir, 'segundo');
  const r1 = configurar('--servidor', '10.0.0.5', '--destino', primero);
  const r2 = configurar('--servidor', '10.0.0.5', '--destino', segundo);
  assert.equal(r1.status, 0, r1.stderr);
  assert.equal(r2.status, 0, r2.stderr);
  const secreto = (d) => readFileSync(join(d, 'livekit-secreto'), 'utf8');
  assert.notEqual(secreto(primero), secreto(segundo));
  const [a, b] = [invitacionDe(r1.stdout), invitacionDe(r2.stdout)];
  assert.notEqual(a.clave, b.clave);
  assert.notEqual(a.pin, b.pin);

  // The same server again: every file as it was (the derived ones come out the same from the
  // same options), and the same invitation printed.
  const antes = contenido(primero);
  const r = configurar('--servidor', '10.0.0.5', '--destino', primero);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(invitacionDe(r.stdout).codigo, a.codigo);
  assert.deepEqual(contenido(primero), antes);
});

test('invitaciones por persona y su revocación: cada orden toca su línea y nada más', () => {
  const destino = join(dir, 'personas');
  const inicio = configurar('--servidor', 'voz.ejemplo.org', '--destino', destino);
  assert.equal(inicio.status, 0, inicio.stderr);
  const grupo = invitacionDe(inicio.stdout);
  const pasos = [
    { orden: ['--persona', 'ana'], estado: 0, quedan: ['grupo', 'ana'] },
    { orden: ['--persona', 'luis.p_2-b'], estado: 0, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--persona', 'ana'], estado: 2, error: /ya hay una clave con la etiqueta «ana»/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--persona', 'grupo'], estado: 2, error: /ya hay una clave/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--persona', 'ana maría'], estado: 2, error: /etiqueta/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--persona', 'x'.repeat(65)], estado: 2, error: /etiqueta/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--revocar', 'pedro'], estado: 2, error: /no hay ninguna clave con la etiqueta «pedro»/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    { orden: ['--revocar', 'an'], estado: 2, error: /no hay ninguna clave/, quedan: ['grupo', 'ana', 'luis.p_2-b'] },
    // A revoked key keeps its line, marked, so that the service puts its holder out of the calls
    // (after a restart too); the label is free again.
    { orden: ['--revocar', 'ana'], estado: 0, quedan: ['grupo', '!ana', 'luis.p_2-b'] },
    { orden: ['--revocar', 'ana'], estado: 2, error: /no hay ninguna clave/, quedan: ['grupo', '!ana', 'luis.p_2-b'] },
    { orden: ['--persona', 'ana'], estado: 0, quedan: ['grupo', '!ana', 'luis.p_2-b', 'ana'] },
    { orden: ['--revocar', 'grupo'], estado: 0, quedan: ['!grupo', '!ana', 'luis.p_2-b', 'ana'] },
    { orden: ['--persona', 'eva', '--revocar', 'ana'], estado: 2, error: /por separado/, quedan: ['!grupo', '!ana', 'luis.p_2-b', 'ana'] },
  ];
  const resumenes = new Map([['grupo', resumen(grupo.clave)]]);
  for (const { orden, estado, error, quedan } of pasos) {
    const antes = claves(destino);
    const r = configurar(...orden, '--destino', destino);
    assert.equal(r.status, estado, `${orden.join(' ')}: ${r.stderr}`);
    if (error) {
      assert.match(r.stderr, error, orden.join(' '));
      assert.equal(claves(destino), antes, `${orden.join(' ')} cambió las claves`);
    }
    if (orden[0] === '--persona' && estado === 0) {
      const invitacion = invitacionDe(r.stdout);
      assert.equal(invitacion.host, grupo.host);
      assert.equal(invitacion.pin, grupo.pin);
      assert.notEqual(invitacion.clave, grupo.clave);
      resumenes.set(orden[1], resumen(invitacion.clave));
    }
    if (orden[0] === '--revocar' && estado === 0) resumenes.set(`!${orden[1]}`, resumenes.get(orden[1]));
    assert.deepEqual(entradas(destino), quedan.map((e) => `${e} ${resumenes.get(e)}`), orden.join(' '));
    assert.equal(statSync(join(destino, 'claves')).mode & 0o777, 0o600);
  }

  const vacia = configurar('--persona', 'ana', '--destino', join(dir, 'no-configurada'));
  assert.equal(vacia.status, 2);
  assert.match(vacia.stderr, /no es la carpeta de un servidor configurado/);
});

test('las etiquetas se comparan como texto: revocar «1» no toca «01», «1.0» ni «1e0»', () => {
  const destino = join(dir, 'numeros');
  assert.equal(configurar('--servidor', '10.0.0.7', '--destino', destino).status, 0);
  const etiquetas = ['1', '01', '1.0', '1e0', '0x1', '1.'];
  for (const etiqueta of etiquetas) {
    const r = configurar('--persona', etiqueta, '--destino', destino);
    assert.equal(r.status, 0, `${etiqueta}: ${r.stderr}`);
  }
  const r = configurar('--revocar', '1', '--destino', destino);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(entradas(destino).map((l) => l.split(' ')[0]), ['grupo', '!1', '01', '1.0', '1e0', '0x1', '1.']);
});

test('--persona y --revocar a la vez no pierden nada: cada cambio del archivo de claves, entero', { timeout: 120000 }, async () => {
  const destino = join(dir, 'a-la-vez');
  assert.equal(configurar('--servidor', '10.0.0.8', '--destino', destino).status, 0);
  const vueltas = 30;
  for (let i = 0; i < vueltas; i++) assert.equal(configurar('--persona', `vieja${i}`, '--destino', destino).status, 0);
  const enMarcha = (...argumentos) => new Promise((resolver) => {
    const hijo = spawn('bash', [join(raiz, 'scripts', 'configurar-servidor.sh'), ...argumentos, '--destino', destino],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    let error = '';
    hijo.stderr.on('data', (d) => (error += d));
    hijo.once('exit', (codigo) => resolver({ codigo, error }));
  });
  // Each round an invitation and a revocation started together, and the next round before the
  // last has finished.
  const corridas = [];
  for (let i = 0; i < vueltas; i++) {
    corridas.push(enMarcha('--persona', `nueva${i}`), enMarcha('--revocar', `vieja${i}`));
    if (i % 3 === 2) await Promise.all(corridas.slice(-6));
  }
  for (const { codigo, error } of await Promise.all(corridas)) assert.equal(codigo, 0, error);

  const lineas = entradas(destino);
  const esperadas = ['grupo', ...Array.from({ length: vueltas }, (_, i) => `!vieja${i}`), ...Array.from({ length: vueltas }, (_, i) => `nueva${i}`)];
  assert.deepEqual(lineas.map((l) => l.split(' ')[0]).sort(), esperadas.sort());
  for (const linea of lineas) assert.match(linea, /^!?[A-Za-z0-9._-]+ [0-9a-f]{64}$/);
  // No temporary file left beside it.
  assert.deepEqual(readdirSync(destino).filter((f) => f.startsWith('claves')).sort(), ['claves', 'claves.cerrojo']);
});

// The rtc block of a generated livekit.yaml, its lines without comments.
const rtc = (d) => {
  const texto = readFileSync(join(d, 'livekit.yaml'), 'utf8');
  const bloque = texto.match(/^rtc:\n((?: .*\n|\n)*?)(?=^\S)/m)[1];
  return bloque.split('\n').filter((l) => l.trim() && !l.trim().startsWith('#'));
};
const nodeIp = (d) => rtc(d).find((l) => /^ {2}node_ip:/.test(l))?.split(': ')[1] ?? null;

test('LiveKit no pregunta a nadie de fuera: sin use_external_ip, node_ip de --ip-publica o de una IPv4 en --servidor, y un STUN que no es público', () => {
  const casos = [
    { servidor: '203.0.113.7', nodeIp: '203.0.113.7' },
    { servidor: '203.0.113.7', ipPublica: '198.51.100.2', nodeIp: '198.51.100.2' },
    { servidor: 'voz.ejemplo.org', nodeIp: null },
    { servidor: 'voz.ejemplo.org', ipPublica: '198.51.100.2', nodeIp: '198.51.100.2' },
    // An IPv6 server: LiveKit offers the machine's own addresses (node_ip is IPv4 only).
    { servidor: '2001:db8::1', nodeIp: null },
    { servidor: '2001:db8::1', ipPublica: '198.51.100.2', nodeIp: '198.51.100.2' },
  ];
  for (const [i, { servidor, ipPublica, nodeIp: esperada }] of casos.entries()) {
    const destino = join(dir, `medios-${i}`);
    const r = configurar('--servidor', servidor, ...(ipPublica ? ['--ip-publica', ipPublica] : []), '--destino', destino);
    assert.equal(r.status, 0, r.stderr);
    const texto = readFileSync(join(destino, 'livekit.yaml'), 'utf8');
    assert.doesNotMatch(texto, /use_external_ip/, `${servidor}: use_external_ip`);
    assert.equal(nodeIp(destino), esperada, `${servidor} ${ipPublica ?? ''}`);
    // What the development configuration has: a STUN server where nothing listens, so that
    // LiveKit hands no public STUN host to the members' apps at a join.
    assert.match(rtc(destino).join('\n'), /^ {2}stun_servers:\n {4}- 127\.0\.0\.1:3478$/m, servidor);
    assert.doesNotMatch(texto, /google|twilio|stun\.l\./);
  }
});

test('el LiveKit de verdad arranca con el livekit.yaml generado en una red sin salida', { timeout: 60000 }, async () => {
  const livekit = join(raiz, '.herramientas', 'bin', 'livekit-server');
  assert.ok(existsSync(livekit), `falta ${livekit} (bash scripts/livekit/instalar.sh)`);
  for (const servidor of ['voz.ejemplo.org', '10.97.0.1']) {
    const destino = join(dir, `arranque-${servidor}`);
    assert.equal(configurar('--servidor', servidor, '--destino', destino).status, 0);
    // A network namespace of its own: loopback and one interface with 10.97.0.1, no route out.
    const hijo = spawn('unshare', ['--net', 'bash', '-c', `ip link set lo up && ip link add moltrex0 type veth peer name moltrex1 &&
      ip addr add 10.97.0.1/24 dev moltrex0 && ip link set moltrex1 up && ip link set moltrex0 up &&
      exec "$0" --config "$1"`, livekit, join(destino, 'livekit.yaml')], { stdio: ['ignore', 'pipe', 'pipe'] });
    let registro = '';
    hijo.stdout.on('data', (d) => (registro += d));
    hijo.stderr.on('data', (d) => (registro += d));
    try {
      await hasta(() => {
        if (!vivo(hijo)) throw new Error(`LiveKit terminó: ${registro}`);
        return /starting LiveKit server/.test(registro);
      }, { ms: 30000, que: `el arranque de LiveKit (${servidor})` });
      await dormir(2000);
      assert.ok(vivo(hijo), `${servidor}: LiveKit terminó: ${registro}`);
      assert.doesNotMatch(registro, /external IP|stun\.l\.google|stun1\.l\.google/, servidor);
      if (servidor === '10.97.0.1') assert.match(registro, /"nodeIP": "10\.97\.0\.1"/);
    } finally {
      await detener(hijo);
    }
  }
});

test('otra vez en la misma carpeta: lo que no está en uso se rehace, lo instalado no se sustituye sin --reemplazar', () => {
  const destino = join(dir, 'otra-vez');
  const instalada = join(dir, 'otra-vez-instalada');
  mkdirSync(instalada);
  const instalar = () => copyFileSync(join(destino, 'certificado.pem'), join(instalada, 'certificado.pem'));
  const conservados = ['livekit-secreto', 'claves', 'certificado.pem', 'clave-certificado.pem', 'frente-secreto', 'servidor', 'invitacion'];
  // Each step: what it runs, whether the configuration is installed first, its status, and what
  // the folder then holds compared with before: the same invitation (and kept files) or a new one.
  const pasos = [
    { orden: ['--servidor', '10.0.0.5'], invitacion: 'nueva', nodeIp: '10.0.0.5' },
    // A mistake in the media address: only what follows from it is written again.
    { orden: ['--servidor', '10.0.0.5', '--ip-publica', '203.0.113.9'], invitacion: 'misma', nodeIp: '203.0.113.9' },
    { orden: ['--servidor', '10.0.0.5'], invitacion: 'misma', nodeIp: '10.0.0.5' },
    // A mistake in the server, not installed yet: made anew for the right one.
    { orden: ['--servidor', 'voz.ejemplo.org'], invitacion: 'nueva', nodeIp: null, host: 'voz.ejemplo.org' },
    { orden: ['--servidor', 'Voz.Ejemplo.org'], invitacion: 'misma', nodeIp: null, host: 'voz.ejemplo.org' },
    // Installed: the same server again is fine, another is refused and says how.
    { instalar: true, orden: ['--servidor', 'voz.ejemplo.org', '--ip-publica', '203.0.113.9'], invitacion: 'misma', nodeIp: '203.0.113.9' },
    {
      orden: ['--servidor', '10.0.0.6'], estado: 2,
      error: [/es la del servidor voz\.ejemplo\.org y es la instalada en esta máquina/, /--servidor voz\.ejemplo\.org\./,
        /bash scripts\/configurar-servidor\.sh --servidor 10\.0\.0\.6 --destino \S+ --reemplazar/, /--destino OTRA_CARPETA/,
        /invitación nueva/, /No se cambió nada\./],
    },
    { orden: ['--servidor', '10.0.0.6', '--reemplazar'], invitacion: 'nueva', nodeIp: '10.0.0.6', host: '10.0.0.6' },
  ];
  let antes;
  for (const { orden, instalar: instalarAntes, estado = 0, error, invitacion, nodeIp: esperada, host } of pasos) {
    if (instalarAntes) instalar();
    const previo = existsSync(destino) ? contenido(destino) : {};
    const r = configurarCon({ instalada }, ...orden, '--destino', destino);
    const que = orden.join(' ');
    assert.equal(r.status, estado, `${que}: ${r.stderr}`);
    if (error) {
      for (const e of error) assert.match(r.stderr, e, que);
      assert.doesNotMatch(r.stdout, /^invitación:/m, que);
      assert.deepEqual(contenido(destino), previo, `${que} cambió la carpeta`);
      continue;
    }
    const ahora = invitacionDe(r.stdout);
    assert.equal(readFileSync(join(destino, 'invitacion'), 'utf8').trim(), ahora.codigo, que);
    assert.equal(statSync(join(destino, 'invitacion')).mode & 0o777, 0o600);
    if (host) assert.equal(ahora.host, host, que);
    assert.equal(nodeIp(destino), esperada, que);
    if (invitacion === 'misma') {
      assert.equal(ahora.codigo, antes.codigo, `${que}: otra invitación`);
      for (const archivo of conservados) assert.equal(readFileSync(join(destino, archivo), 'utf8'), previo[archivo], `${que}: ${archivo}`);
      assert.match(r.stdout, /la misma configuración/);
    } else if (antes) {
      assert.notEqual(ahora.codigo, antes.codigo, `${que}: la misma invitación`);
      for (const archivo of conservados) assert.notEqual(readFileSync(join(destino, archivo), 'utf8'), previo[archivo], `${que}: ${archivo}`);
    }
    // The pair in livekit.yaml is the one servicio.env and livekit-secreto name.
    const clave = readFileSync(join(destino, 'servicio.env'), 'utf8').match(/^MOLTREX_LIVEKIT_CLAVE=(.+)$/m)[1];
    assert.match(readFileSync(join(destino, 'livekit.yaml'), 'utf8'),
      new RegExp(`^  ${clave}: ${readFileSync(join(destino, 'livekit-secreto'), 'utf8').trim()}$`, 'm'), que);
    for (const archivo of readdirSync(destino)) assert.equal(statSync(join(destino, archivo)).mode & 0o077, 0, `${que}: ${archivo}`);
    assert.ok(!readdirSync(destino).some((f) => f.startsWith('.nuevo')), `${que}: queda la carpeta temporal`);
    antes = ahora;
  }
});

test('carpetas que no están enteras o de una versión anterior: nada se queda a medias ni sin salida', () => {
  const hacer = (nombre, servidor = '10.0.0.5') => {
    const destino = join(dir, nombre);
    const r = configurar('--servidor', servidor, '--destino', destino);
    assert.equal(r.status, 0, r.stderr);
    return { destino, invitacion: invitacionDe(r.stdout) };
  };
  // A folder of the version before: no invitation kept, LiveKit told to ask a public STUN server.
  // The same server again keeps the pair and the keys and writes LiveKit's file anew.
  {
    const { destino } = hacer('anterior');
    rmSync(join(destino, 'invitacion'));
    const yaml = join(destino, 'livekit.yaml');
    writeFileSync(yaml, readFileSync(yaml, 'utf8').replace('  stun_servers:', '  use_external_ip: true\n  stun_servers:'));
    const previo = contenido(destino);
    const r = configurar('--servidor', '10.0.0.5', '--destino', destino);
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, /versión anterior que no guardaba la invitación: la que repartiste sigue valiendo/);
    assert.doesNotMatch(r.stdout, /^invitación:/m);
    assert.doesNotMatch(readFileSync(yaml, 'utf8'), /use_external_ip/);
    for (const archivo of ['livekit-secreto', 'claves', 'certificado.pem']) assert.equal(readFileSync(join(destino, archivo), 'utf8'), previo[archivo]);
  }
  // Half a folder (a file lost by hand): not installed, made whole again; installed, refused.
  {
    const { destino, invitacion } = hacer('a-medias');
    rmSync(join(destino, 'claves'));
    const instalada = join(dir, 'a-medias-instalada');
    mkdirSync(instalada);
    copyFileSync(join(destino, 'certificado.pem'), join(instalada, 'certificado.pem'));
    const previo = contenido(destino);
    const rechazo = configurarCon({ instalada }, '--servidor', '10.0.0.5', '--destino', destino);
    assert.equal(rechazo.status, 2, rechazo.stderr);
    assert.match(rechazo.stderr, /está a medias \(faltan claves\) y es la instalada/);
    assert.match(rechazo.stderr, /--reemplazar/);
    assert.deepEqual(contenido(destino), previo);
    const r = configurar('--servidor', '10.0.0.5', '--destino', destino);
    assert.equal(r.status, 0, r.stderr);
    assert.notEqual(invitacionDe(r.stdout).codigo, invitacion.codigo);
    assert.deepEqual(entradas(destino), [`grupo ${resumen(invitacionDe(r.stdout).clave)}`]);
  }
  // An invitation that is not the folder's, or whose key was revoked: said, nothing changed.
  {
    const { destino } = hacer('ajena');
    const otra = hacer('ajena-otra');
    writeFileSync(join(destino, 'invitacion'), `${otra.invitacion.codigo}\n`);
    const previo = contenido(destino);
    const r = configurar('--servidor', '10.0.0.5', '--destino', destino);
    assert.equal(r.status, 2, r.stderr);
    assert.match(r.stderr, /no es la invitación de esta carpeta/);
    assert.deepEqual(contenido(destino), previo);

    const { destino: revocada } = hacer('revocada');
    assert.equal(configurar('--revocar', 'grupo', '--destino', revocada).status, 0);
    const r2 = configurar('--servidor', '10.0.0.5', '--destino', revocada);
    assert.equal(r2.status, 2, r2.stderr);
    assert.match(r2.stderr, /ya no está en .*claves \(revocada\)/);
    assert.match(r2.stderr, /--reemplazar/);
  }
});

test('--instalar: lo que rechaza antes de tocar nada', () => {
  const otroGrupo = join(dir, 'otro-grupo');
  assert.equal(configurar('--servidor', '10.0.0.9', '--destino', otroGrupo).status, 0);
  const instalada = join(dir, 'instalar-instalada');
  mkdirSync(instalada);
  copyFileSync(join(otroGrupo, 'certificado.pem'), join(instalada, 'certificado.pem'));
  const sinPaquetes = join(dir, 'sin-paquetes');
  mkdirSync(sinPaquetes);
  const casos = [
    { orden: ['--servidor', '10.0.0.5', '--paquetes', sinPaquetes], error: /--paquetes va con --instalar/ },
    { orden: ['--servidor', '10.0.0.5', '--instalar'], usuario: 'nobody', error: /--instalar pone paquetes y archivos del sistema: lánzalo como root \(sudo bash scripts\/configurar-servidor\.sh --servidor 10\.0\.0\.5 --instalar/ },
    { orden: ['--servidor', '10.0.0.5', '--instalar', '--paquetes', join(dir, 'no-existe')], error: /no existe la carpeta/ },
    { orden: ['--servidor', '10.0.0.5', '--instalar', '--paquetes', sinPaquetes], error: /un solo moltrex-servicio_<versión>_amd64\.deb \(hay 0\)/ },
    { orden: ['--persona', 'ana', '--instalar'], error: /no van con --instalar/ },
    // Another group's configuration installed here: its invitation would stop working.
    {
      orden: ['--servidor', '10.0.0.5', '--instalar'], instalada,
      error: /ya está instalada la configuración de otro grupo[^]*--servidor 10\.0\.0\.5 --destino \S+ --instalar --reemplazar[^]*No se cambió nada/,
    },
  ];
  for (const [i, { orden, usuario, instalada: en, error }] of casos.entries()) {
    const destino = join(dir, `instalar-${i}`);
    const r = configurarCon({ instalada: en, usuario }, ...orden, '--destino', destino);
    assert.equal(r.status, 2, `${orden.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, error, orden.join(' '));
    const quedan = existsSync(destino) ? readdirSync(destino).filter((f) => f !== 'claves.cerrojo') : [];
    assert.deepEqual(quedan, [], `${orden.join(' ')} escribió en ${destino}`);
  }
});
