// A call whose media server stays away for minutes: meanwhile the call view says it is coming
// back ("Reconectando…"), then that the call was cut (not that it is retrying); a text typed
// then is not listed as sent and the chat says it was not; once the server is back, one click
// joins the same call again. The stack's media server is stopped, and started again.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { asegurarPila, dirPila, hasta } from '../comun/ayudas.mjs';
import { invitacionDeLaPila } from '../comun/frente.mjs';
import { DISPOSITIVOS_FALSOS, Escritorio, ServidorX } from './entorno.mjs';

const NO_SE_PUDO_ENVIAR = 'No se pudo enviar. Revisa la conexión y vuelve a intentarlo.';

describe('una llamada que se corta del todo', () => {
  let servidorX;
  let escritorio;
  let livekit;

  before(async () => {
    asegurarPila();
    livekit = Number(readFileSync(join(dirPila, 'livekit.pid'), 'utf8').trim());
    servidorX = await ServidorX.abrir();
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: { ...DISPOSITIVOS_FALSOS, MOLTREX_INVITACION: invitacionDeLaPila().codigo },
    });
  });
  after(async () => {
    await escritorio?.cerrar();
    await servidorX?.cerrar();
    asegurarPila();
  });

  const enLlamada = (selector) => `document.querySelector('[data-pantalla="llamada"] ${selector}')`;

  test('la vista dice que vuelve y luego que se cortó, un texto no figura como enviado, y un clic vuelve a la llamada', { timeout: 240000 }, async () => {
    const registro = JSON.stringify(
      JSON.stringify({ nombre: `Corte${process.pid % 1000}`, microfonoId: 'default', altavozId: 'default', supresionRuido: false, atajoSilenciar: 'F8' }),
    );
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); location.reload(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'la pantalla de canales' });
    await escritorio.evaluar(
      `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
    );
    await hasta(() => escritorio.evaluar(`!!${enLlamada('.barra')}`), { ms: 30000, que: 'la pantalla de la llamada' });
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')} === null`), { ms: 20000, que: 'la llamada conectada' });

    // Killed as by a crash: a server shutting down in order would tell the client to leave.
    process.kill(livekit, 'SIGKILL');
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')}?.textContent.trim() === 'Reconectando…'`), {
      ms: 5000,
      que: 'la llamada reconectando',
    });
    const sala = await escritorio.evaluar(`${enLlamada('header .canal b')}.textContent`);
    // The call keeps coming back for two minutes.
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')}?.textContent.includes('Se cortó la llamada') ?? false`), {
      ms: 150000,
      cada: 500,
      que: 'la llamada cortada',
    });
    // The sentence, then its two ways on.
    const aviso = await escritorio.evaluar(`(() => {
      const p = ${enLlamada('[role=status]')};
      return [p.firstChild.textContent.trim(), ...[...p.querySelectorAll('button')].map((b) => b.textContent.trim())];
    })()`);
    assert.deepEqual(aviso, ['Se cortó la llamada: el servidor del grupo no volvió.', 'Volver a entrar', 'Volver a los canales']);

    // A text typed now: not listed as the user's own, the failure said, the text kept.
    await escritorio.evaluar(`(() => {
      const campo = ${enLlamada('input[aria-label="Mensaje"]')};
      campo.value = 'hola después del corte';
      campo.dispatchEvent(new Event('input'));
      campo.closest('form').requestSubmit();
      return true;
    })()`);
    await hasta(() => escritorio.evaluar(`[...document.querySelectorAll('.chat .aviso')].some((p) => p.textContent.trim() === ${JSON.stringify(NO_SE_PUDO_ENVIAR)})`), {
      que: 'el aviso de envío fallido',
    });
    assert.equal(await escritorio.evaluar(`document.querySelectorAll('.chat li.msg').length`), 0);
    assert.equal(await escritorio.evaluar(`${enLlamada('input[aria-label="Mensaje"]')}.value`), 'hola después del corte');

    // The server back, one click joins the same channel again (the server reopens it).
    asegurarPila();
    const pulsar = (texto) =>
      escritorio.evaluar(
        `[...document.querySelectorAll('[data-pantalla="llamada"] [role=status] button')].find((b) => b.textContent.includes(${JSON.stringify(texto)})).click(); true`,
      );
    await pulsar('Volver a entrar');
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')} === null && !!${enLlamada('li.fila em')}`), {
      ms: 20000,
      que: 'de vuelta en la llamada',
    });
    assert.equal(await escritorio.evaluar(`${enLlamada('header .canal b')}.textContent`), sala, 'the same channel');

    await escritorio.evaluar(`document.querySelector('[data-pantalla="llamada"] button.alarma').click(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { que: 'de vuelta en los canales' });
  });
});
