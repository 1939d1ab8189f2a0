// The window is not a browser: a right click opens no menu of the engine (no Back, Reload, Save
// or View source), no key reloads the document, and when a new document does start loading (the
// host loads it again, or the page asks) the old document's system-wide shortcuts go with it, so
// the keys reach other programs again.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { setTimeout as esperar } from 'node:timers/promises';
import { hasta } from '../comun/ayudas.mjs';
import { Escritorio, OtroPrograma, ServidorX } from './entorno.mjs';

const CONFIGURACION =
  '{"nombre":"Ana","microfonoId":"default","altavozId":"default","supresionRuido":true,"atajoSilenciar":"Control+KeyM"}';

describe('la ventana no es un navegador', () => {
  let servidorX;
  let escritorio;
  let otro;
  before(async () => {
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX);
    await hasta(() => escritorio.ventana(), { que: 'la ventana main' });
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${JSON.stringify(CONFIGURACION)}); true`);
    otro = await OtroPrograma.abrir(servidorX);
  });
  after(async () => {
    otro?.cerrar();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  const evaluar = (expresion) => escritorio.evaluarTrasCaida(expresion, 3000);
  const pantallaCompleta = () =>
    execFileSync('import', ['-window', 'root', '-strip', 'png:-'], { env: servidorX.entorno(), maxBuffer: 64 << 20 });
  const ventanasDelHost = () =>
    servidorX.xdotool('search', '--onlyvisible', '--pid', String(escritorio.proceso.pid), '.').trim().split('\n').filter(Boolean);

  test('un clic derecho no abre menú y ninguna tecla recarga el documento', { timeout: 60000 }, async () => {
    await evaluar('window.documentoDeAntes = true');
    servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
    const ventanas = ventanasDelHost();
    const antes = pantallaCompleta();
    await escritorio.apuntar('[data-pantalla]');
    await escritorio.teclas('click', '3');
    await esperar(500);
    assert.deepEqual(ventanasDelHost(), ventanas, 'no aparece ninguna ventana de menú');
    assert.ok(pantallaCompleta().equals(antes), 'la pantalla no cambia');

    for (const tecla of ['F5', 'ctrl+r', 'ctrl+shift+r', 'shift+F5', 'alt+Left', 'BackSpace']) {
      await escritorio.teclas('key', tecla);
    }
    await esperar(500);
    assert.equal(await evaluar('window.documentoDeAntes === true'), true, 'el documento sigue siendo el mismo');
  });

  test('al cargar otro documento, los atajos del anterior quedan libres', { timeout: 60000 }, async () => {
    for (const recargar of ['location.reload()', 'location.href = "/index.html"']) {
      await evaluar(`window.__moltrex.registrarAtajos(['Control+KeyM'], () => {}).then(() => true)`);
      await evaluar(`window.__moltrex.invocar('vigilar_teclas', { teclas: [17, 77] })`);
      assert.equal(await otro.recibeControlM(), false, 'el atajo está tomado');
      await evaluar('window.documentoViejo = true');
      await evaluar(`setTimeout(() => { ${recargar}; }, 50); true`);
      await hasta(
        async () => {
          try {
            return (await evaluar('document.readyState === "complete" && !window.documentoViejo && !!document.querySelector("[data-pantalla]")')) === true;
          } catch {
            return false;
          }
        },
        { ms: 20000, que: `el documento nuevo (${recargar})` },
      );
      assert.equal(await otro.recibeControlM(), true, `el atajo quedó libre (${recargar})`);
    }
  });
});
