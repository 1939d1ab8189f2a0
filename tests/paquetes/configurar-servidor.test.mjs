// scripts/configurar-servidor.sh: what it refuses, what it writes for a name and for an address
// (certificate, keys file, front, invitation), that it never replaces a configuration in use, and
// the per-person invitations and their revocation (labels compared as text, every change of the
// keys file whole even when several runs change it at once).
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { raiz } from '../comun/ayudas.mjs';
import { resumen } from '../comun/claves.mjs';
import { leerInvitacion, pinDe } from '../comun/frente.mjs';

const dir = mkdtempSync(join(tmpdir(), 'moltrex-configurar-'));
after(() => rmSync(dir, { recursive: true, force: true }));

function configurar(...argumentos) {
  return spawnSync('bash', [join(raiz, 'scripts', 'configurar-servidor.sh'), ...argumentos], { encoding: 'utf8' });
}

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

test('cada vez un par y una invitación distintos, y no sustituye los archivos de un servidor en uso', () => {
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

  const antes = Object.fromEntries(readdirSync(primero).map((f) => [f, readFileSync(join(primero, f), 'utf8')]));
  const r = configurar('--servidor', '10.0.0.5', '--destino', primero);
  assert.equal(r.status, 2);
  assert.match(r.stderr, /ya existe/);
  assert.doesNotMatch(r.stdout, /invitación/);
  for (const [archivo, texto] of Object.entries(antes)) assert.equal(readFileSync(join(primero, archivo), 'utf8'), texto, archivo);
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
