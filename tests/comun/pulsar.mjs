// What the suites of the host's shortcuts check at a Chromium person in the host's call: that the
// push-to-talk key opens the host's microphone only while it is held (and the tail), and that the
// mute shortcut turns the host's row muted and back.
import assert from 'node:assert/strict';
import { setTimeout as esperar } from 'node:timers/promises';
import {
  empezarAMedir,
  esperarEstado,
  esperarPantalla,
  filaDe,
  nivelesEntre,
  parteSobre,
  relojDe,
} from '../../ui/e2e/comun.mjs';
import { SILENCIO_DIGITAL_RMS } from './ayudas.mjs';

const anfitrionDe = (e) => e.participantes.find((p) => !p.esLocal);

// `persona` enters the listed channel of the host `nombre` and samples what arrives from it.
export async function escucharAlAnfitrion(persona, nombre) {
  const fila = filaDe(persona, nombre);
  await fila.waitFor({ timeout: 10000 });
  await fila.getByRole('button', { name: 'Entrar' }).click();
  await esperarPantalla(persona, 'llamada');
  await esperarEstado(persona, (e) => e.conectada && anfitrionDe(e)?.microfonoActivo, { que: 'el anfitrión en la sala' });
  assert.equal(await empezarAMedir(persona), 1);
  await esperar(2500);
}

// `pulsar()`, and `soltar()` two seconds later: `persona` hears the host only in between, and
// for the tail of `colaMs`.
export async function oyeSoloMientrasPulsa(persona, { pulsar, soltar, colaMs }) {
  const ahora = () => relojDe(persona);
  const conSonido = async (desde, hasta) => parteSobre(await nivelesEntre(persona, desde, hasta), SILENCIO_DIGITAL_RMS);
  const antes = await ahora();
  await esperar(1500);
  const pulsada = await ahora();
  await pulsar();
  await esperar(2000);
  const soltada = await ahora();
  await soltar();
  await esperar(2000);
  const fin = await ahora();
  const previo = await conSonido(antes, pulsada);
  const sostenida = await conSonido(pulsada + 500, soltada);
  const despues = await conSonido(soltada + colaMs + 700, fin);
  assert.ok(previo < 0.05, `sonido antes de pulsar: ${previo}`);
  assert.ok(sostenida > 0.9, `sonido con la tecla pulsada: ${sostenida}`);
  assert.ok(despues < 0.05, `sonido tras soltar y la cola: ${despues}`);
}

// `alternar()` twice: `persona` sees the host's row turn muted, then open again.
export async function silenciaYVuelve(persona, alternar) {
  await alternar();
  await esperarEstado(persona, (e) => anfitrionDe(e)?.microfonoActivo === false, { que: 'la fila del anfitrión, muda' });
  await alternar();
  await esperarEstado(persona, (e) => anfitrionDe(e)?.microfonoActivo === true, { que: 'la fila del anfitrión, abierta otra vez' });
}
