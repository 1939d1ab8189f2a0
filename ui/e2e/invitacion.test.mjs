// A group's server as its members reach it, in Chromium: servers of this file's own (a token
// service behind a TLS front, listing the stack's LiveKit), each reached with an invitation
// typed into the settings. A key the server does not hold, or one revoked while the page polls,
// reads as the invitation no longer being valid, and the other members' keys keep working; a
// call outlives the tokens it was joined with.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as dormir } from 'node:timers/promises';
import { hasta, leerJwt, OTRA_VOZ, VOZ } from '../../tests/comun/ayudas.mjs';
import { claveNueva, escribirClaves } from '../../tests/comun/claves.mjs';
import { invitacion } from '../../tests/comun/frente.mjs';
import { nombresEnSala } from '../../tests/comun/livekit.mjs';
import { lanzarServidor } from '../../tests/comun/servicio.mjs';
import {
  abrirCanal,
  alServicio,
  cerrarPagina,
  esperarEstado,
  evaluar,
  filaDe,
  nombreUnico,
  oyeA,
  pedirConPin,
  suiteDeNavegador,
  token,
} from './comun.mjs';

const YA_NO_VALE = 'La invitación ya no vale: pide una nueva al grupo.';

// The call's tokens live this long; the call is held for more than twice as long, and past the
// moment LiveKit refuses them.
const VIDA_TOKEN_S = 20;
const LLAMADA_S = 45;

let conClaves;
let deVidaCorta;
const suite = suiteDeNavegador({
  arrancar: async () => {
    conClaves = await lanzarServidor({ direccion: '127.0.0.6' });
    deVidaCorta = await lanzarServidor({ direccion: '127.0.0.7', banderas: ['--vida-token', String(VIDA_TOKEN_S)] });
    return [conClaves.invitacion, deVidaCorta.invitacion];
  },
});

after(async () => {
  await conClaves?.cerrar();
  await deVidaCorta?.cerrar();
});

const aviso = (u) => evaluar(u, () => document.querySelector('p.aviso')?.textContent ?? null);

// The invitation of `servidor` with another key.
const conClave = (servidor, clave) => invitacion(servidor.invitacion.host, servidor.frente, clave);

describe('an invitation whose key the server does not hold', () => {
  it(
    'another key on the right server: the sessions screen says the invitation is no longer valid, and lists nothing',
    { timeout: 30000 },
    async () => {
      const ana = await suite.usuario(nombreUnico('Ana'), { servidor: conClaves.invitacion });
      await abrirCanal(ana);
      const eva = await suite.usuario(nombreUnico('Eva'), { servidor: conClave(conClaves, claveNueva()) });
      await hasta(async () => (await aviso(eva)) !== null, { que: 'el aviso' });
      assert.equal(await aviso(eva), YA_NO_VALE);
      assert.equal(await eva.pagina.locator('li.sesion').count(), 0);
      for (const u of [eva, ana]) await cerrarPagina(u);
    },
  );

  it(
    "a key revoked while the page polls: that page reads the sentence at its next poll, another member's page goes on",
    { timeout: 40000 },
    async () => {
      const { servicio } = conClaves;
      const claves = { ...servicio.claves, leo: claveNueva(), mia: claveNueva() };
      escribirClaves(servicio.archivoDeClaves, claves);
      const leo = await suite.usuario(nombreUnico('Leo'), { servidor: conClave(conClaves, claves.leo) });
      const mia = await suite.usuario(nombreUnico('Mia'), { servidor: conClave(conClaves, claves.mia) });
      const carla = await suite.usuario(nombreUnico('Carla'), { servidor: conClaves.invitacion });
      await abrirCanal(carla);
      for (const u of [leo, mia]) await filaDe(u, carla.nombre).waitFor({ timeout: 10000 });

      // Leo's key leaves the file; the service reads it again on its own.
      const { leo: _revocada, ...quedan } = claves;
      escribirClaves(servicio.archivoDeClaves, quedan);
      const desde = Date.now();
      await hasta(async () => (await aviso(leo)) === YA_NO_VALE, { ms: 12000, que: 'el aviso de Leo' });
      const revocada = Date.now() - desde;
      // Mia's next answers still come, with Carla's channel in them.
      await mia.pagina.waitForResponse((r) => new URL(r.url()).pathname === '/sesiones' && r.status() === 200, { timeout: 8000 });
      assert.equal(await aviso(mia), null);
      assert.equal(await filaDe(mia, carla.nombre).count(), 1);
      // And the service says the same to anyone with Leo's key.
      const r = await alServicio('/sesiones', { servidor: conClaves.invitacion, clave: claves.leo });
      assert.deepEqual([r.estado, r.cuerpo, r.cabeceras['cache-control']], [401, YA_NO_VALE, 'no-store']);
      console.log(`clave revocada → aviso en la página de Leo: ${revocada} ms`);
      for (const u of [leo, mia, carla]) await cerrarPagina(u);
    },
  );
});

describe('a call longer than its tokens live', () => {
  it(
    `tokens of ${VIDA_TOKEN_S} s: the call goes on past the moment LiveKit refuses a token of its start, still hearing each other, still listed`,
    { timeout: 240000 },
    async () => {
      const servidor = deVidaCorta.invitacion;
      // Each with a voice of their own: they must hear each other at the end.
      const ana = await suite.usuario(nombreUnico('Ana'), { servidor, nav: await suite.conVoz(VOZ) });
      const beto = await suite.usuario(nombreUnico('Beto'), { servidor, nav: await suite.conVoz(OTRA_VOZ) });
      const sala = await abrirCanal(ana);
      const fila = filaDe(beto, ana.nombre);
      await fila.waitFor({ timeout: 10000 });
      await fila.getByRole('button', { name: 'Entrar' }).click();
      for (const u of [ana, beto])
        await esperarEstado(u, (e) => e.conectada && e.participantes.length === 2, { ms: 20000, que: 'los dos' });
      const desde = await Promise.all([ana, beto].map((u) => evaluar(u, () => performance.now())));
      const inicio = Date.now();

      // A token for this room from the call's first moments, as the two were handed theirs.
      const testigo = (await token(nombreUnico('Testigo'), sala, servidor)).token;
      const { reclamos } = leerJwt(testigo);
      assert.equal(reclamos.exp - (reclamos.iat ?? reclamos.nbf), VIDA_TOKEN_S, JSON.stringify(reclamos));
      // What LiveKit says of that token now (200 while it would let it join).
      const validez = async () =>
        (await pedirConPin(`https://${servidor.host}:7880/rtc/validate?access_token=${testigo}`, servidor)).estado;
      assert.equal(await validez(), 200);

      // Every few seconds the call is checked, until LiveKit refuses the token (its life and
      // LiveKit's leeway past it) and the call has lasted LLAMADA_S at least.
      let rechazado;
      while (rechazado === undefined || Date.now() - inicio < LLAMADA_S * 1000) {
        await dormir(5000);
        for (const u of [ana, beto]) {
          await esperarEstado(u, (e) => e.conectada && e.participantes.length === 2 && e.sala === sala, {
            ms: 1000,
            que: 'la llamada en curso',
          });
        }
        if (rechazado === undefined && (await validez()) === 401) rechazado = Date.now() - inicio;
        assert.ok(Date.now() - inicio < 180000, 'LiveKit still takes the token after 180 s');
      }
      // Not one broadcast without the connection since the call began: no reconnection either.
      for (const [u, t0] of [
        [ana, desde[0]],
        [beto, desde[1]],
      ]) {
        const cortes = await evaluar(u, (t) => window.moltrexPrueba.difusiones.filter((d) => d.t > t && !d.estado.conectada).length, t0);
        assert.equal(cortes, 0, `${u.nombre}: ${cortes} broadcasts without the connection`);
      }
      await oyeA(ana, beto.nombre);
      await oyeA(beto, ana.nombre);
      assert.deepEqual((await nombresEnSala(sala, { servidor })).sort(), [ana.nombre, beto.nombre].sort());
      const r = await alServicio('/sesiones', { servidor });
      assert.equal(r.estado, 200, r.cuerpo);
      const listada = JSON.parse(r.cuerpo).find((s) => s.sala === sala);
      assert.deepEqual([...(listada?.personas ?? [])].sort(), [ana.nombre, beto.nombre].sort());
      console.log(
        `tokens de ${VIDA_TOKEN_S} s: LiveKit rechaza uno del principio a los ${Math.round(rechazado / 1000)} s; ` +
          `la llamada sigue a los ${Math.round((Date.now() - inicio) / 1000)} s, sin cortes`,
      );
    },
  );
});
