// Load that holds: a token-service instance of its own behind a TLS front of its own, asked as the
// app asks (the pinned certificate, the group key), under mixed /token and /sesiones load against
// the stack's LiveKit, with people connected in two channels. Every answer is counted:
// each kind of request gets its own status and nothing else (no 5xx at all), the listing keeps
// its two channels, and the service's resident memory at the end is within a few percent of what
// it was after the warm-up. A test of correctness under load, not of speed: the rate is whatever
// the machine gives, and is only printed.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, test } from 'node:test';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { conectar, liberarRtc } from '../../tests/comun/participantes.mjs';
import { lanzarServicioConFrente, pedir } from '../../tests/comun/servicio.mjs';

const segundosDeCalentamiento = Number(process.env.MOLTREX_CARGA_CALENTAMIENTO_S ?? 35);
const segundosDeCarga = Number(process.env.MOLTREX_CARGA_S ?? 60);
const clientes = 8;
// New channels are few in real use; this many a second keeps LiveKit's room list (and so each
// listing's work) bounded: a new room nobody enters closes after 30 s, so after the warm-up the
// number of rooms holds steady at about 60.
const salasNuevasPorSegundo = 2;
const crecimientoAdmitido = 0.05;

after(() => liberarRtc());

function residente(pid) {
  const linea = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB$/m);
  return Number(linea[1]);
}

// The kinds of request, with the one status each must get.
function tiposDePeticion(salas) {
  return {
    sesiones: { estado: 200, ruta: () => '/sesiones' },
    unirse: { estado: 200, ruta: (i) => `/token?nombre=Invitado${i % 100}&sala=${salas[i % salas.length]}` },
    nueva: { estado: 200, ruta: (i) => `/token?nombre=Anfitrion${i % 100}` },
    sinNombre: { estado: 400, ruta: () => '/token?nombre=+' },
    cerrada: { estado: 404, ruta: (i) => `/token?nombre=Eva&sala=sala-zz${String(i % 10000).padStart(4, '0')}` },
    // Refused by the front itself, which reads request lines of up to 4 kB.
    larga: { estado: 414, ruta: () => `/token?nombre=${'x'.repeat(9000)}` },
  };
}

// Of every 20 requests: 12 listings, 5 joins, 1 unknown channel, 1 blank name, 1 too long; a
// new channel replaces a listing when the rate allows one.
const ronda = [
  'sesiones', 'unirse', 'sesiones', 'sesiones', 'unirse', 'sesiones', 'cerrada', 'sesiones', 'unirse', 'sesiones',
  'sesiones', 'sinNombre', 'sesiones', 'unirse', 'sesiones', 'sesiones', 'larga', 'sesiones', 'unirse', 'sesiones',
];

test(`${segundosDeCarga} s de /token y /sesiones mezclados: ningún 5xx, cada respuesta la suya, memoria estable`, { timeout: 240_000 }, async (t) => {
  asegurarPila();
  // The front's per-address request limit (a guard against one client address) far above this
  // load, which all comes from 127.0.0.1.
  const servicio = await lanzarServicioConFrente([], { peticiones: 99999 });
  const destino = servicio.destino;
  const personas = [];
  try {
    // Two channels with people in them, opened through the instance itself.
    const salas = [];
    for (const [anfitrion, invitado] of [['Luz', 'Mar'], ['Sol', 'Rio']]) {
      const r = await pedir(`/token?nombre=${anfitrion}`, { destino });
      const abierta = JSON.parse(r.cuerpo);
      personas.push(await conectar(abierta));
      const segunda = await pedir(`/token?nombre=${invitado}&sala=${abierta.sala}`, { destino });
      personas.push(await conectar(JSON.parse(segunda.cuerpo)));
      salas.push(abierta.sala);
    }
    const listadas = async () => {
      const r = await pedir('/sesiones', { destino });
      return JSON.parse(r.cuerpo).filter((s) => salas.includes(s.sala) && s.personas.length === 2).length;
    };
    await hasta(async () => (await listadas()) === 2, { que: 'los dos canales con sus dos personas' });

    const tipos = tiposDePeticion(salas);
    const cuentas = Object.fromEntries(Object.keys(tipos).map((k) => [k, 0]));
    const inesperadas = [];
    let errores5xx = 0;
    let fallosDeRed = 0;
    let salasNuevasPermitidas = 0;
    const reponer = setInterval(() => (salasNuevasPermitidas = Math.min(salasNuevasPermitidas + 1, salasNuevasPorSegundo)), 1000 / salasNuevasPorSegundo);

    let parar = false;
    const cliente = async (n) => {
      for (let i = n; !parar; i += clientes) {
        let tipo = ronda[i % ronda.length];
        if (tipo === 'sesiones' && salasNuevasPermitidas > 0) {
          salasNuevasPermitidas -= 1;
          tipo = 'nueva';
        }
        const esperado = tipos[tipo];
        try {
          const r = await pedir(esperado.ruta(i), { destino });
          cuentas[tipo] += 1;
          if (r.estado >= 500) errores5xx += 1;
          if (r.estado !== esperado.estado && inesperadas.length < 20) inesperadas.push(`${tipo}: ${r.estado}`);
        } catch (error) {
          fallosDeRed += 1;
          if (inesperadas.length < 20) inesperadas.push(`${tipo}: ${error.message}`);
        }
      }
    };

    const antes = residente(servicio.proceso.pid);
    const trabajo = Promise.all(Array.from({ length: clientes }, (_, n) => cliente(n)));
    await dormir(segundosDeCalentamiento * 1000);
    const tras = residente(servicio.proceso.pid);
    const hechasTras = Object.values(cuentas).reduce((a, b) => a + b, 0);
    const muestras = [];
    const inicio = Date.now();
    while (Date.now() - inicio < segundosDeCarga * 1000) {
      await dormir(5000);
      muestras.push(residente(servicio.proceso.pid));
    }
    parar = true;
    await trabajo;
    clearInterval(reponer);
    const final = residente(servicio.proceso.pid);
    const total = Object.values(cuentas).reduce((a, b) => a + b, 0);

    const informe = [
      `peticiones: ${total} (${((total - hechasTras) / segundosDeCarga).toFixed(0)}/s tras el calentamiento), ` +
        Object.entries(cuentas).map(([k, v]) => `${k} ${v}`).join(', '),
      `5xx: ${errores5xx}; fallos de red: ${fallosDeRed}; respuestas inesperadas: ${inesperadas.length}`,
      `memoria residente del servicio: ${antes} kB al empezar, ${tras} kB tras ${segundosDeCalentamiento} s de calentamiento, ` +
        `${final} kB al final de ${segundosDeCarga} s más (${(((final - tras) / tras) * 100).toFixed(1)} %)`,
      `muestras cada 5 s (kB): ${muestras.join(' ')}`,
    ];
    for (const linea of informe) t.diagnostic(linea);

    assert.equal(errores5xx, 0, inesperadas.join('; '));
    assert.equal(fallosDeRed, 0, inesperadas.join('; '));
    assert.deepEqual(inesperadas, []);
    for (const [tipo, n] of Object.entries(cuentas)) assert.ok(n > 0, `ninguna petición de ${tipo}`);
    assert.ok(final <= tras * (1 + crecimientoAdmitido), `la memoria creció de ${tras} kB a ${final} kB`);
    // Still listing both channels with their people, after all that.
    assert.equal(await listadas(), 2);
    assert.equal(servicio.proceso.exitCode, null, servicio.registro().slice(-2000));
  } finally {
    for (const p of personas) await p.disconnect();
    await servicio.parar();
  }
});
