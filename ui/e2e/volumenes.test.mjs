// Per-person listening in a real call through the stack's front: a volume set for someone is
// remembered by their name, through leaving and a restart of the page, and someone can be
// muted for oneself from their row without moving the slider.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../../tests/comun/ayudas.mjs';
import { abrirCanal, entrarEn, evaluar, nombreUnico, suiteDeNavegador } from './comun.mjs';

const suite = suiteDeNavegador();
const usuario = (nombre) => suite.usuario(nombreUnico(nombre));

const deslizador = (u, nombre) => u.pagina.getByRole('slider', { name: `Volumen de ${nombre}` });
// The volumes of the elements that play the other people's voices.
const volumenesQueSuenan = (u) => evaluar(u, () => [...document.querySelectorAll('audio')].map((a) => a.volume));

describe('listening to each person', () => {
  it(
    'a volume set for someone is theirs again after leaving and restarting; muting them for oneself leaves it alone',
    { timeout: 90000 },
    async () => {
      const ana = await usuario('Ana');
      await abrirCanal(ana);
      const beto = await usuario('Beto');
      await entrarEn(beto, ana.nombre, 2);
      await deslizador(beto, ana.nombre).fill('30');
      await hasta(async () => (await volumenesQueSuenan(beto)).join() === '0.3', { que: 'la voz de Ana al 30 %' });

      await beto.pagina.getByRole('button', { name: 'Salir' }).click();
      await beto.pagina.reload();
      await entrarEn(beto, ana.nombre, 2);
      assert.equal(await deslizador(beto, ana.nombre).inputValue(), '30');
      await hasta(async () => (await volumenesQueSuenan(beto)).join() === '0.3', { que: 'la voz de Ana al 30 % otra vez' });

      // Muted for Beto alone: silent for him, the slider where it was, Ana unaware; then undone.
      const oir = beto.pagina.getByRole('button', { name: `Silenciar a ${ana.nombre} solo para ti` });
      await oir.click();
      await hasta(async () => (await volumenesQueSuenan(beto)).join() === '0', { que: 'Ana callada para Beto' });
      assert.equal(await oir.getAttribute('aria-pressed'), 'true');
      assert.equal(await deslizador(beto, ana.nombre).inputValue(), '30');
      const deAna = await evaluar(ana, () => window.moltrexPrueba.llamada.instantanea().participantes.find((p) => p.esLocal));
      assert.equal(deAna.microfonoActivo, true);
      await oir.click();
      await hasta(async () => (await volumenesQueSuenan(beto)).join() === '0.3', { que: 'Ana de vuelta al 30 %' });
      assert.equal(await oir.getAttribute('aria-pressed'), 'false');
    },
  );
});
