// Two LiveKit nodes sharing one Redis (`scripts/pila.sh start --dos-nodos`), as two machines on
// loopback: node 1 and its token service behind a TLS front on 127.0.0.1, node 2 and its own
// behind another front (another certificate) on 127.0.0.3. Ana's page has the first node's
// invitation and Beto's the second's, so each signals through a node of its own; they meet in
// one channel. Chromium accepts both fronts' pins; every request here goes through a front with
// the group key.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';
import {
  abrirCanal,
  abrirPagina,
  alServicio,
  cerrarPagina,
  entrarEn,
  escribirEnElChat,
  esperarEstado,
  llamar,
  mensajesDelChat,
  nombreUnico,
  oyeA,
} from '../../ui/e2e/comun.mjs';
import { hasta, raiz } from '../comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../comun/chromium.mjs';
import { invitacionDeLaPila } from '../comun/frente.mjs';
import { apiDeSalas } from '../comun/livekit.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';

// Each node as a member reaches it: its invitation (host, pin, key, addresses).
let NODOS;

// The server reports a level only while it counts someone as speaking, and the fake microphone
// beeps briefly now and then: on a loaded machine a level may take a while to turn up.
const OIDO_MS = 30000;

let navegador;
let pagina;
const abiertas = [];

before(async () => {
  execFileSync('bash', [join(raiz, 'scripts', 'pila.sh'), 'start', '--dos-nodos'], { stdio: ['ignore', 'ignore', 'inherit'] });
  NODOS = [invitacionDeLaPila(1), invitacionDeLaPila(2)];
  pagina = paginaConstruida();
  navegador = await lanzarChromium(ARGUMENTOS_DE_CHROMIUM, { pines: NODOS.map((n) => n.pinBase64) });
});

after(async () => {
  for (const u of abiertas) await cerrarPagina(u);
  await navegador?.close();
  await cerrarServidorDePaginas();
});

// A page with the given node's invitation as `nombre`; records the addresses of its web sockets.
async function persona(nombre, nodo) {
  const u = await abrirPagina(navegador, pagina, nombreUnico(nombre), { servidor: NODOS[nodo] });
  u.sockets = [];
  u.pagina.on('websocket', (ws) => u.sockets.push(new URL(ws.url()).origin));
  abiertas.push(u);
  return u;
}

const remoto = (estado, nombre) => estado.participantes.find((p) => !p.esLocal && p.nombre === nombre);

async function sesionesDe(nodo) {
  const r = await alServicio('/sesiones', { servidor: NODOS[nodo] });
  return { estado: r.estado, cuerpo: r.cuerpo };
}

// The channel `sala` as the service of `nodo` lists it: its people, or null when it is not listed.
async function listadaEn(nodo, sala) {
  const { estado, cuerpo } = await sesionesDe(nodo);
  assert.equal(estado, 200, `/sesiones del nodo ${nodo + 1}: ${cuerpo}`);
  return JSON.parse(cuerpo).find((s) => s.sala === sala) ?? null;
}

// What each node's room API says of the room: listed or not, and the names in it.
async function segunLosNodos(sala) {
  const vistas = [];
  for (const servidor of NODOS) {
    const { rooms = [] } = await apiDeSalas('ListRooms', { names: [sala] }, { servidor });
    let nombres = null;
    try {
      const { participants = [] } = await apiDeSalas('ListParticipants', { room: sala }, { servidor });
      nombres = participants.map((p) => p.name).sort();
    } catch (error) {
      nombres = `error: ${error.message.slice(0, 80)}`;
    }
    vistas.push({ listada: rooms.some((r) => r.name === sala), nombres });
  }
  return vistas;
}

describe('two LiveKit nodes sharing one Redis', () => {
  let ana;
  let beto;
  let sala;

  before(async () => {
    ana = await persona('Ana', 0);
    beto = await persona('Beto', 1);
    sala = await abrirCanal(ana);
    // Beto's list comes from the second service, which asks the second node.
    await entrarEn(beto, ana.nombre, 2);
    await esperarEstado(ana, (e) => e.conectada && e.participantes.length === 2, { que: 'los dos' });
  });

  it('Ana signals through node 1\'s front and Beto through node 2\'s, into one room', () => {
    // Over TLS, to each node's own front.
    assert.deepEqual([...new Set(ana.sockets)], ['wss://127.0.0.1:7880']);
    assert.deepEqual([...new Set(beto.sockets)], ['wss://127.0.0.3:7880']);
  });

  it('each sees the other\'s row, hears the other\'s level, and sees the other mute', { timeout: 120000 }, async () => {
    for (const [u, otro] of [[ana, beto], [beto, ana]]) {
      assert.equal(await u.pagina.locator('li.fila', { hasText: otro.nombre }).count(), 1);
      await oyeA(u, otro.nombre, OIDO_MS);
      await llamar(otro, 'fijarSilencio', true);
      await esperarEstado(u, (e) => remoto(e, otro.nombre)?.microfonoActivo === false, { que: `${otro.nombre} muda` });
      await llamar(otro, 'fijarSilencio', false);
      await esperarEstado(u, (e) => remoto(e, otro.nombre)?.microfonoActivo === true, { que: `${otro.nombre} con micrófono` });
    }
  });

  it('a chat text arrives once, each way', { timeout: 30000 }, async () => {
    for (const [de, a] of [[ana, beto], [beto, ana]]) {
      const texto = `hola desde ${de.nombre}`;
      await escribirEnElChat(de, texto);
      await hasta(async () => (await mensajesDelChat(a)).includes(`${de.nombre}: ${texto}`), { que: `el texto (${a.nombre})` });
      // Time for a duplicate to turn up.
      await dormir(1500);
      assert.equal((await mensajesDelChat(a)).filter((m) => m === `${de.nombre}: ${texto}`).length, 1);
      assert.equal((await mensajesDelChat(de)).filter((m) => m === `Tú: ${texto}`).length, 1);
    }
  });

  it('both services list the channel with both people, Ana as its host', { timeout: 20000 }, async () => {
    const personas = [ana.nombre, beto.nombre].sort();
    for (const nodo of [0, 1]) {
      const listada = await hasta(async () => {
        const s = await listadaEn(nodo, sala);
        return s && s.personas.length === 2 ? s : false;
      }, { que: `el canal en /sesiones del nodo ${nodo + 1}` });
      assert.equal(listada.anfitrion, ana.nombre);
      assert.deepEqual([...listada.personas].sort(), personas);
    }
    assert.deepEqual(await segunLosNodos(sala), NODOS.map(() => ({ listada: true, nombres: personas })));
  });

  it('Ana leaves node 1 while Beto stays on node 2: the channel stays listed with Beto, and one more can join', { timeout: 150000 }, async () => {
    await llamar(ana, 'salir');
    await esperarEstado(beto, (e) => e.conectada && e.participantes.length === 1, { que: 'Beto solo' });

    // Past the departure timeout and a few of the service's refreshes, watch what each side says.
    const vistas = [];
    for (let i = 0; i < 8; i++) {
      await dormir(1000);
      vistas.push({
        servicios: [await listadaEn(0, sala), await listadaEn(1, sala)].map((s) => s?.personas ?? null),
        nodos: await segunLosNodos(sala),
      });
    }
    console.log(`Ana fuera del nodo 1, Beto en el nodo 2; a los 8 s: ${JSON.stringify(vistas.at(-1))}`);
    for (const vista of vistas) assert.deepEqual(vista.servicios, [[beto.nombre], [beto.nombre]], JSON.stringify(vistas));

    // Carla, through node 1 again, finds the channel and joins Beto.
    const carla = await persona('Carla', 0);
    await entrarEn(carla, ana.nombre, 2);
    await esperarEstado(beto, (e) => e.conectada && remoto(e, carla.nombre)?.microfonoActivo === true, { que: 'la voz de Carla' });
    await oyeA(beto, carla.nombre, OIDO_MS);
    await oyeA(carla, beto.nombre, OIDO_MS);
  });
});
