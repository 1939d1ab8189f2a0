// scripts/configurar-servidor.sh: what it refuses, and that it never replaces a pair in use.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { raiz } from '../comun/ayudas.mjs';

const dir = mkdtempSync(join(tmpdir(), 'moltrex-configurar-'));
after(() => rmSync(dir, { recursive: true, force: true }));

function configurar(...argumentos) {
  return spawnSync('bash', [join(raiz, 'scripts', 'configurar-servidor.sh'), ...argumentos], { encoding: 'utf8' });
}

test('rechaza, sin escribir nada, un servidor o una IP que no son un nombre o una dirección', () => {
  const casos = [
    ['--servidor', 'voz.ejemplo.org\nkeys:'],
    ['--servidor', 'voz.ejemplo.org:7880'],
    ['--servidor', 'a b'],
    ['--servidor', 'x|y'],
    ['--servidor', '-voz'],
    ['--servidor', 'voz.ejemplo.org', '--ip-publica', '203.0.113.7\nkeys:'],
    ['--servidor', 'voz.ejemplo.org', '--ip-publica', 'voz.ejemplo.org'],
    [],
  ];
  for (const [i, caso] of casos.entries()) {
    const destino = join(dir, `rechazo-${i}`);
    const r = configurar(...caso, '--destino', destino);
    assert.equal(r.status, 2, `${JSON.stringify(caso)}: ${r.stderr}`);
    assert.ok(!existsSync(destino), `${JSON.stringify(caso)} escribió ${destino}`);
  }
});

test('cada vez un par distinto, y no sustituye los archivos de un par en uso', () => {
  const primero = join(dir, 'primero');
  const segundo = join(dir, 'segundo');
  assert.equal(configurar('--servidor', '10.0.0.5', '--destino', primero).status, 0);
  assert.equal(configurar('--servidor', '10.0.0.5', '--destino', segundo).status, 0);
  const secreto = (d) => readFileSync(join(d, 'livekit-secreto'), 'utf8');
  assert.notEqual(secreto(primero), secreto(segundo));
  assert.match(readFileSync(join(primero, 'servicio.env'), 'utf8'), /^MOLTREX_LIVEKIT_URL=ws:\/\/10\.0\.0\.5:7880$/m);

  const antes = secreto(primero);
  const r = configurar('--servidor', '10.0.0.5', '--destino', primero);
  assert.equal(r.status, 2);
  assert.match(r.stderr, /ya existe/);
  assert.equal(secreto(primero), antes);
});
