// A call whose media server stops answering for longer than the client keeps retrying: the
// call view says the call was cut (not that it is retrying), a text typed then is not listed as
// sent and the chat says it was not, and the way back leads to the channels. The stack's media
// server is stopped, and started again afterwards.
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

  test('la vista dice que se cortó, un texto no figura como enviado y se vuelve a los canales', { timeout: 180000 }, async () => {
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
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')}?.textContent.includes('Reintentando') ?? false`), {
      ms: 30000,
      que: 'la llamada reintentando',
    });
    // The client keeps trying for about 45 s.
    await hasta(() => escritorio.evaluar(`${enLlamada('[role=status]')}?.textContent.includes('Se cortó la llamada.') ?? false`), {
      ms: 120000,
      cada: 500,
      que: 'la llamada cortada',
    });
    const aviso = await escritorio.evaluar(`${enLlamada('[role=status]')}.textContent.replace(/\\s+/g, ' ').trim()`);
    assert.equal(aviso, 'Se cortó la llamada. Nadie la está reintentando. Volver a los canales');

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

    await escritorio.evaluar(
      `[...document.querySelectorAll('[data-pantalla="llamada"] [role=status] button')].find((b) => b.textContent.includes('Volver a los canales')).click(); true`,
    );
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { que: 'de vuelta en los canales' });
  });
});
