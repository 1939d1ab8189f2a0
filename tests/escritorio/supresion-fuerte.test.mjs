// The strong noise suppression in the desktop host's engine, end to end: the host, with the
// voice fixture as its microphone and the strong suppression chosen, joins a Chromium person's
// channel through the stack's front; it runs under the page's own policy (no violation, no
// fallback notice), the person hears the host, and all of it again after leaving and entering.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as esperar } from 'node:timers/promises';
import { abrirCanal, empezarAMedir, esperarEstado, nivelesEntre, parteSobre, relojDe } from '../../ui/e2e/comun.mjs';
import { hasta, sonido } from '../comun/ayudas.mjs';
import { entornoConMicrofono } from './entorno.mjs';
import { suiteDeAnfitrion } from './suite.mjs';

const NO_DISPONIBLE = 'La supresión fuerte no está disponible';
// The fixture's speech through the suppression stays well above this at the other end.
const UMBRAL_RMS = 0.003;

describe('supresión fuerte en la app de escritorio', () => {
  let beto;
  const nombre = `Sup${process.pid % 1000}`;
  const suite = suiteDeAnfitrion({ entorno: () => entornoConMicrofono(sonido('voz-con-ruido.wav')) });

  const pantallaDelAnfitrion = (nombreDePantalla) =>
    hasta(() => suite.escritorio.evaluar(`!!document.querySelector('[data-pantalla="${nombreDePantalla}"]')`), {
      ms: 30000,
      que: `la pantalla ${nombreDePantalla} del anfitrión`,
    });
  const avisosDelAnfitrion = () =>
    suite.escritorio.evaluar(`[...document.querySelectorAll('[data-pantalla="llamada"] .aviso')].map((p) => p.textContent.trim()).join(' | ')`);

  // Beto's loudest received voice over `ms`, sampled every 20 ms.
  async function oidoPorBeto(ms) {
    assert.equal(await empezarAMedir(beto), 1);
    const desde = await relojDe(beto);
    await esperar(ms);
    return nivelesEntre(beto, desde, desde + ms);
  }

  async function entrarEnElCanalDeBeto() {
    await pantallaDelAnfitrion('sesiones');
    await suite.escritorio.entrarEnElCanalDe(beto.nombre);
    await pantallaDelAnfitrion('llamada');
    await esperarEstado(beto, (e) => e.participantes.some((p) => p.nombre === nombre && p.microfonoActivo), {
      ms: 20000,
      que: 'el anfitrión en la sala, con el micrófono abierto',
    });
  }

  async function comprobarQueSeOye(vez) {
    // The model loads on joining; give the path a moment before listening.
    await esperar(2000);
    assert.equal((await avisosDelAnfitrion()).includes(NO_DISPONIBLE), false, `${vez}: ${await avisosDelAnfitrion()}`);
    const niveles = await oidoPorBeto(3000);
    const conVoz = parteSobre(niveles, UMBRAL_RMS);
    assert.ok(conVoz > 0.2, `${vez}: Beto oye al anfitrión en ${(conVoz * 100).toFixed(0)} % de las muestras`);
    assert.deepEqual(JSON.parse(await suite.escritorio.evaluar('JSON.stringify(window.__violaciones)')), [], `${vez}: la política`);
  }

  test('corre bajo la política de la página, se oye, y vuelve a correr tras salir y entrar', { timeout: 180000 }, async () => {
    const registro = JSON.stringify(
      JSON.stringify({ nombre, microfonoId: 'default', altavozId: 'default', supresionRuido: false, atajoSilenciar: 'F8' }),
    );
    const voz = JSON.stringify(JSON.stringify({ supresion: 'fuerte' }));
    await suite.escritorio.evaluar(
      `localStorage.setItem('moltrex.configuracion', ${registro}); localStorage.setItem('moltrex.voz', ${voz}); location.reload(); true`,
    );
    await pantallaDelAnfitrion('sesiones');
    // Every refusal of the page's policy from here on.
    await suite.escritorio.evaluar(`window.__violaciones = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violaciones.push(e.violatedDirective + ' ' + e.blockedURI));
      true`);

    beto = await suite.persona(`Beto${process.pid % 1000}`);
    await abrirCanal(beto);
    await entrarEnElCanalDeBeto();
    await comprobarQueSeOye('la primera vez');

    await suite.escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] .barra button.alarma').click(); true`);
    await esperarEstado(beto, (e) => !e.participantes.some((p) => p.nombre === nombre), { que: 'el anfitrión fuera' });
    await entrarEnElCanalDeBeto();
    await comprobarQueSeOye('tras salir y entrar');
  });
});
