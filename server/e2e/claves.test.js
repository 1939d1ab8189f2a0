// The group key through a real front in front of a service of the suite's own: who gets in and
// what everyone else reads (status, Spanish sentence, no-store), a revocation taking effect
// without a restart, the failure limit per client address and its end, the CORS preflight.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { writeFileSync } from 'node:fs';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { claveNueva, resumen, secretoDelFrente } from '../../tests/comun/claves.mjs';
import { lanzarServicio, lanzarServicioConFrente, pedir } from '../../tests/comun/servicio.mjs';

const noVale = 'La invitación ya no vale: pide una nueva al grupo.';
const ventana = 6;
const origen = 'moltrex://localhost';

const ana = claveNueva();
const mar = claveNueva();
let instancia;

before(async () => {
  asegurarPila();
  // A short failure window, so that its end can be waited for.
  instancia = await lanzarServicioConFrente(['--ventana-fallos', String(ventana)],
    { claves: { grupo: ana, 'mar.ruiz': mar } });
});
after(() => instancia?.parar());

// Each test from client addresses of its own: the front tells the service which one it saw.
const desde = (n) => `127.0.0.${n}`;

function pedirA(ruta, opciones = {}) {
  return pedir(ruta, { destino: instancia.destino, ...opciones });
}

function comprobarRechazo(r, etiqueta) {
  assert.equal(r.estado, 401, `${etiqueta}: ${r.cuerpo}`);
  assert.equal(r.cuerpo, noVale, etiqueta);
  assert.equal(r.cabeceras.get('content-type'), 'text/plain; charset=utf-8', etiqueta);
  assert.equal(r.cabeceras.get('www-authenticate'), 'Bearer', etiqueta);
}

describe('la clave del grupo, a través del frente', () => {
  test('quién pasa y quién no, en /token y en /sesiones; nada se guarda en caché', async () => {
    const casos = [
      { caso: 'sin cabecera', clave: null, estado: 401 },
      { caso: 'una clave que no es del grupo', clave: claveNueva(), estado: 401 },
      { caso: 'la clave del grupo', clave: ana, estado: 200 },
      { caso: 'la clave de una persona', clave: mar, estado: 200 },
      { caso: 'esquema en minúsculas, varios espacios', autorizacion: `bearer   ${ana}`, estado: 200 },
      { caso: 'la clave con un espacio dentro', autorizacion: `Bearer ${ana.slice(0, 20)} ${ana.slice(20)}`, estado: 401 },
      { caso: 'la clave con relleno', autorizacion: `Bearer ${ana}=`, estado: 401 },
      { caso: 'la clave sin esquema', autorizacion: ana, estado: 401 },
      { caso: 'otro esquema', autorizacion: `Basic ${ana}`, estado: 401 },
      { caso: 'el resumen en vez de la clave', autorizacion: `Bearer ${resumen(ana)}`, estado: 401 },
    ];
    // Each route from an address of its own: seven failures each stay under the limit.
    for (const [ruta, cliente] of [['/token?nombre=Ana', desde(4)], ['/sesiones', desde(12)]]) {
      for (const c of casos) {
        const etiqueta = `${ruta}: ${c.caso}`;
        const cabeceras = c.autorizacion ? { authorization: c.autorizacion } : {};
        const r = await pedirA(ruta, { clave: c.clave, cabeceras, desde: cliente });
        assert.equal(r.cabeceras.get('cache-control'), 'no-store', etiqueta);
        if (c.estado === 401) comprobarRechazo(r, etiqueta);
        else assert.equal(r.estado, 200, `${etiqueta}: ${r.cuerpo}`);
      }
    }
    // Never in the query, where logs would keep it.
    for (const consulta of [`clave=${ana}`, `access_token=${ana}`]) {
      comprobarRechazo(await pedirA(`/sesiones?${consulta}`, { clave: null, desde: desde(13) }), consulta);
    }
  });

  test('una clave revocada deja de valer sin reiniciar nada, y las demás siguen', async () => {
    assert.equal((await pedirA('/sesiones', { clave: mar, desde: desde(5) })).estado, 200);
    instancia.claves.escribir({ grupo: ana });
    const inicio = Date.now();
    await hasta(async () => (await pedirA('/sesiones', { clave: mar, desde: desde(5) })).estado === 401,
      { ms: 5000, cada: 100, que: 'que la clave revocada deje de valer' });
    const segundos = (Date.now() - inicio) / 1000;
    assert.ok(segundos < 2.5, `la revocación tardó ${segundos} s`);
    comprobarRechazo(await pedirA('/token?nombre=Mar', { clave: mar, desde: desde(5) }), 'revocada');
    assert.equal((await pedirA('/token?nombre=Ana', { clave: ana, desde: desde(5) })).estado, 200);

    // A keys file that goes bad keeps the keys in force, and the operator is told.
    writeFileSync(instancia.claves.archivo, 'grupo esto-no-es-un-resumen\n');
    await dormir(2500);
    assert.equal((await pedirA('/sesiones', { clave: ana, desde: desde(5) })).estado, 200, 'mal formado: siguen');
    assert.match(instancia.registro(), /Línea 1 del archivo de claves: .*\. Siguen valiendo las claves que había\./);
    instancia.claves.escribir({ grupo: ana, 'mar.ruiz': mar });
    await hasta(async () => (await pedirA('/sesiones', { clave: mar, desde: desde(11) })).estado === 200,
      { ms: 5000, cada: 200, que: 'que la clave vuelva a valer' });
  });

  test(`10 fallos desde una dirección: 429 a las claves que no valen hasta que pasan ${ventana} s; la buena pasa siempre`, { timeout: 30000 }, async () => {
    const atacante = desde(6);
    for (let i = 0; i < 10; i++) {
      comprobarRechazo(await pedirA('/sesiones', { clave: claveNueva(), desde: atacante }), `fallo ${i + 1}`);
    }
    const cerrada = [];
    for (const [caso, opciones] of [
      ['otra clave', { clave: claveNueva() }],
      ['sin clave', { clave: null }],
      // Whatever the client says in X-Real-IP, the front says it again with the address it saw.
      ['diciéndose otro', { clave: claveNueva(), cabeceras: { 'X-Real-IP': '198.51.100.1' } }],
    ]) {
      for (const ruta of ['/token?nombre=Ana', '/sesiones']) {
        const r = await pedirA(ruta, { ...opciones, desde: atacante, cabeceras: { ...opciones.cabeceras, Origin: origen } });
        const etiqueta = `${ruta} ${caso}`;
        assert.equal(r.estado, 429, `${etiqueta}: ${r.cuerpo}`);
        const espera = Number(r.cabeceras.get('retry-after'));
        assert.ok(espera >= 1 && espera <= ventana, `${etiqueta}: Retry-After ${r.cabeceras.get('retry-after')}`);
        assert.equal(r.cuerpo, `Demasiados intentos con una invitación que no vale: espera ${espera} s.`, etiqueta);
        assert.equal(r.cabeceras.get('cache-control'), 'no-store', etiqueta);
        // The page reads it, and the wait.
        assert.equal(r.cabeceras.get('access-control-allow-origin'), origen, etiqueta);
        assert.equal(r.cabeceras.get('access-control-expose-headers'), 'Retry-After', etiqueta);
        cerrada.push(espera);
      }
    }
    // Whoever shares that address and holds a key of the group is not locked out by the others.
    for (const ruta of ['/token?nombre=Ana', '/sesiones']) {
      const r = await pedirA(ruta, { clave: ana, desde: atacante });
      assert.equal(r.estado, 200, `${ruta} con la clave buena: ${r.cuerpo}`);
    }
    // Another address is not affected.
    assert.equal((await pedirA('/sesiones', { clave: null, desde: desde(7) })).estado, 401);

    await dormir(Math.max(...cerrada) * 1000 + 200);
    comprobarRechazo(await pedirA('/sesiones', { clave: claveNueva(), desde: atacante }), 'tras la ventana');
  });

  test('la cabecera X-Real-IP solo se cree del frente, que lo prueba con su secreto; IPv6 cuenta por /64', async () => {
    // Straight to an instance whose only front is 127.0.0.1: any local user reaches it from that
    // address too, so only the front's secret makes the header the front's.
    const secreto = secretoDelFrente();
    const directa = await lanzarServicio(['--frentes', '127.0.0.1'], { secreto });
    const delFrente = { 'X-Moltrex-Frente': secreto.secreto };
    const fallar = (veces, cabeceras, de = '127.0.0.1') => Promise.all(Array.from({ length: veces }, () =>
      pedir('/sesiones', { destino: directa.destino, clave: claveNueva(), desde: de, cabeceras })));
    const estado = async (cabeceras, clave = claveNueva(), de = '127.0.0.1') =>
      (await pedir('/sesiones', { destino: directa.destino, clave, desde: de, cabeceras })).estado;
    try {
      // From another address, the header counts for nothing, secret or not.
      await fallar(10, { 'X-Real-IP': '192.0.2.50', ...delFrente }, desde(8));
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.50', ...delFrente }), 401, 'otro cliente que dice ser 192.0.2.50 no hereda su cierre');
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.51' }, claveNueva(), desde(8)), 429, 'ni se libra diciéndose otro');
      // A local user without the secret, naming a member's address: locks out only itself.
      await fallar(10, { 'X-Real-IP': '192.0.2.60' });
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.60', ...delFrente }), 401, 'sin el secreto no cierra a nadie');
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.60', 'X-Moltrex-Frente': 'x'.repeat(43) }), 429, 'un secreto falso es lo mismo que ninguno');
      // With the secret, the header names the client.
      await fallar(10, { 'X-Real-IP': '192.0.2.70', ...delFrente });
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.70', ...delFrente }), 429);
      assert.equal(await estado({ 'X-Real-IP': '192.0.2.71', ...delFrente }), 401);
      // Ten addresses of one /64 are one client; the next /64 is another.
      await Promise.all(Array.from({ length: 10 }, (_, i) =>
        pedir('/sesiones', { destino: directa.destino, clave: claveNueva(), desde: '127.0.0.1', cabeceras: { 'X-Real-IP': `2001:db8:1:2::${i + 1}`, ...delFrente } })));
      assert.equal(await estado({ 'X-Real-IP': '2001:db8:1:2:ffff:ffff:ffff:ffff', ...delFrente }), 429);
      assert.equal(await estado({ 'X-Real-IP': '2001:db8:1:3::1', ...delFrente }), 401);
    } finally {
      await directa.parar();
      secreto.borrar();
    }
  });

  test('la consulta previa de la página: 204 con el permiso, sin clave y sin contar como fallo', async () => {
    const previa = (ruta, otroOrigen, cabeceras = {}) => pedirA(ruta, {
      metodo: 'OPTIONS', clave: null, desde: desde(10),
      cabeceras: { Origin: otroOrigen, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization', ...cabeceras },
    });
    for (let i = 0; i < 12; i++) {
      for (const ruta of ['/token?nombre=Ana', '/sesiones']) {
        const r = await previa(ruta, origen);
        assert.equal(r.estado, 204, ruta);
        assert.equal(r.cuerpo, '', ruta);
        assert.equal(r.cabeceras.get('access-control-allow-origin'), origen, ruta);
        assert.equal(r.cabeceras.get('access-control-allow-methods'), 'GET', ruta);
        assert.equal(r.cabeceras.get('access-control-allow-headers'), 'Authorization', ruta);
        assert.equal(r.cabeceras.get('access-control-max-age'), '600', ruta);
        assert.equal(r.cabeceras.get('vary'), 'Origin', ruta);
      }
    }
    // From an origin not allowed: nothing that lets the browser go on.
    for (const otro of ['https://ejemplo.com', 'null']) {
      const r = await previa('/sesiones', otro);
      for (const cabecera of ['access-control-allow-origin', 'access-control-allow-methods', 'access-control-allow-headers', 'access-control-max-age']) {
        assert.equal(r.cabeceras.get(cabecera), null, `${otro}: ${cabecera}`);
      }
    }
    // None of that counted as a failure.
    assert.equal((await pedirA('/sesiones', { desde: desde(10) })).estado, 200);
  });
});
