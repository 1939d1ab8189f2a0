// The page's render process dies (a crash, or the system ending it for memory): the host loads
// the document again, says so on standard error, and the page comes back working, with the
// settings it had. Prints how long each return took.
//
//   QTWEBENGINE_DISABLE_SANDBOX=1 node --experimental-websocket --test tests/escritorio/renderizador.test.mjs
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { hasta } from '../comun/ayudas.mjs';
import { Escritorio, INVITACION_SIN_SERVIDOR, OtroPrograma, ServidorX } from './entorno.mjs';

const CONFIGURACION =
  '{"nombre":"Ana","microfonoId":"default","altavozId":"default","supresionRuido":true,"atajoSilenciar":"Control+KeyM"}';
const AVISO = /^moltrex: el proceso de la página terminó \(matado por una señal, código 9\); se vuelve a cargar\.$/gm;

describe('la página vuelve cuando su proceso muere', () => {
  let servidorX;
  let escritorio;
  let otro;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX, { entorno: { MOLTREX_INVITACION: INVITACION_SIN_SERVIDOR } });
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    otro = await OtroPrograma.abrir(servidorX);
  });
  after(async () => {
    otro?.cerrar();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  const evaluar = (expresion) => escritorio.evaluarTrasCaida(expresion);
  const pantalla = () => evaluar(`document.querySelector('[data-pantalla]')?.getAttribute('data-pantalla') ?? null`);

  test('dos veces seguidas: vuelve con su configuración, el puente y la entrada, sin los atajos del documento perdido', { timeout: 120000 }, async (t) => {
    // First start with nothing stored: the settings screen. Settings are written as the page
    // keeps them; a fresh document reads them and goes to the sessions screen.
    await hasta(async () => (await pantalla()) === 'configuracion', { que: 'la pantalla de configuración' });
    await evaluar(`localStorage.setItem('moltrex.configuracion', ${JSON.stringify(CONFIGURACION)}); true`);

    const tiempos = [];
    for (const vez of [1, 2]) {
      const muertos = escritorio.renderizadores();
      assert.ok(muertos.length >= 1, 'hay un proceso de la página');
      await evaluar('window.documentoViejo = true');
      // The document holds a system-wide shortcut: the other program does not get it.
      await evaluar(`window.__moltrex.registrarAtajos(['Control+KeyM'], () => {}).then(() => true)`);
      assert.equal(await otro.recibeControlM(), false, 'el atajo está tomado');
      const inicio = performance.now();
      for (const pid of muertos) process.kill(pid, 'SIGKILL');

      // Not back yet is a throw that says what the page shows, and a failure carries the host's
      // own words, so that a page that never came back tells where it stopped.
      const deVuelta = async () => {
        const estado = JSON.parse(
          await evaluar(`JSON.stringify({
            direccion: location.href,
            carga: document.readyState,
            viejo: !!window.documentoViejo,
            pantalla: document.querySelector('[data-pantalla]')?.getAttribute('data-pantalla') ?? null,
          })`),
        );
        const esperado = { direccion: 'moltrex://localhost/index.html', carga: 'complete', viejo: false, pantalla: 'sesiones' };
        if (JSON.stringify(estado) === JSON.stringify(esperado)) return true;
        throw new Error(JSON.stringify(estado));
      };
      try {
        await hasta(deVuelta, { ms: 30000, cada: 25, que: `la página de vuelta (vez ${vez})` });
      } catch (error) {
        error.message += `; procesos matados ${muertos}, vivos ${escritorio.renderizadores()}; salida del anfitrión:\n${escritorio.salida.slice(-3000)}`;
        throw error;
      }
      tiempos.push(performance.now() - inicio);

      assert.equal([...escritorio.salida.matchAll(AVISO)].length, vez, escritorio.salida);
      const vivos = escritorio.renderizadores();
      assert.ok(vivos.length >= 1 && vivos.every((p) => !muertos.includes(p)), `${muertos} → ${vivos}`);
      assert.equal(await evaluar(`localStorage.getItem('moltrex.configuracion')`), CONFIGURACION);
      // The shortcut went with the document that held it.
      assert.equal(await otro.recibeControlM(), true, 'el atajo quedó libre');
      // The bridge answers the new document.
      assert.equal(await evaluar(`window.__moltrex.invocar('vigilar_teclas', { teclas: [] })`), null);
      // Real input reaches it: the header's button opens the settings, with the stored name.
      servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
      await escritorio.clic('[data-pantalla="sesiones"] header button');
      await hasta(async () => (await pantalla()) === 'configuracion', { que: 'la configuración tras el clic' });
      assert.equal(await evaluar(`document.querySelector('input[autocomplete="nickname"]').value`), 'Ana');
    }
    const texto = tiempos.map((ms) => `${ms.toFixed(0)} ms`).join(', ');
    t.diagnostic(`de la muerte del proceso a la página de vuelta: ${texto}`);
  });
});
