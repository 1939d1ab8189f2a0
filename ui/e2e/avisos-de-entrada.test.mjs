// The cues for people entering and leaving, between real pages through the stack's front: the
// clips each page plays are caught as they start, and their two notes read from the samples.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium } from '../../tests/comun/chromium.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { abrirCanal, abrirPagina, cerrarPagina, esperarEstado, esperarPantalla, evaluar, filaDe, llamar, nombreUnico } from './comun.mjs';

const SUBE = [587, 880];
const BAJA = [880, 587];

const suite = { navegador: undefined, pagina: undefined, abiertas: [] };
before(async () => {
  asegurarPila();
  suite.pagina = paginaConstruida();
  suite.navegador = await lanzarChromium(ARGUMENTOS_DE_CHROMIUM, { pines: [invitacionDeLaPila().pinBase64] });
});
after(async () => {
  for (const u of suite.abiertas) await cerrarPagina(u);
  await suite.navegador?.close();
  await cerrarServidorDePaginas();
});

// Every clip the page starts: its notes, each 60 ms at 24 kHz, by counting zero crossings.
async function usuario(nombre) {
  const u = await abrirPagina(suite.navegador, suite.pagina, nombreUnico(nombre));
  suite.abiertas.push(u);
  await evaluar(u, () => {
    window.__tonos = [];
    const tocar = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      if (this.src.startsWith('blob:')) {
        void fetch(this.src)
          .then((r) => r.arrayBuffer())
          .then((bytes) => {
            const m = new Int16Array(bytes.slice(44));
            const notas = [];
            for (let inicio = 0; inicio + 1440 <= m.length; inicio += 1440) {
              let cruces = 0;
              for (let i = inicio + 1; i < inicio + 1440; i++) if (m[i - 1] < 0 !== m[i] < 0) cruces++;
              notas.push(Math.round(cruces / 2 / 0.06));
            }
            window.__tonos.push(notas);
          });
      }
      return tocar.call(this);
    };
  });
  return u;
}

const tonos = (u) => evaluar(u, () => window.__tonos);
const cerca = (notas, esperadas) => notas.length === esperadas.length && notas.every((f, i) => Math.abs(f - esperadas[i]) < 25);
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

async function entrar(u, anfitrion, cuantos) {
  const fila = filaDe(u, anfitrion.nombre);
  await fila.waitFor({ timeout: 8000 });
  await fila.getByRole('button', { name: 'Entrar' }).click();
  await esperarPantalla(u, 'llamada');
  await esperarEstado(u, (e) => e.conectada && e.participantes.length === cuantos, { que: `${cuantos} en la sala` });
}

describe('avisos de entrada y salida', () => {
  it(
    'rising when someone else enters, falling when they leave; none for oneself, for those already there, or while deafened',
    { timeout: 90000 },
    async () => {
      const a = await usuario('Ana');
      const b = await usuario('Beto');
      const c = await usuario('Ceci');

      await abrirCanal(a);
      await entrar(b, a, 2);
      await hasta(async () => (await tonos(a)).some((n) => cerca(n, SUBE)), { que: 'la entrada de Beto en la página de Ana' });
      // Beto entered where Ana already was: no cue for her, none for himself.
      await esperar(1500);
      assert.deepEqual(
        (await tonos(b)).filter((n) => cerca(n, SUBE) || cerca(n, BAJA)),
        [],
      );

      await entrar(c, a, 3);
      await hasta(async () => (await tonos(b)).some((n) => cerca(n, SUBE)), { que: 'la entrada de Ceci en la página de Beto' });
      await llamar(c, 'salir');
      await hasta(async () => (await tonos(a)).some((n) => cerca(n, BAJA)), { que: 'la salida de Ceci en la página de Ana' });

      // Ana deafened: Ceci comes back and goes again, Ana plays nothing; Beto plays both.
      await llamar(a, 'fijarSordera', true);
      const antes = (await tonos(a)).length;
      const deBeto = (await tonos(b)).length;
      await c.pagina
        .getByRole('button', { name: 'Salir' })
        .click()
        .catch(() => {});
      await esperarPantalla(c, 'sesiones').catch(() => {});
      await entrar(c, a, 3);
      await llamar(c, 'salir');
      await hasta(async () => (await tonos(b)).slice(deBeto).some((n) => cerca(n, BAJA)), {
        que: 'la salida de Ceci en la página de Beto',
      });
      assert.deepEqual((await tonos(a)).slice(antes), []);
    },
  );
});
