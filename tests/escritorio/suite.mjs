// The frame of a suite that puts the desktop host beside people in Chromium: before the suite,
// the stack, an X display, the host on it and one Chromium; after it, the people's pages, the
// browser, the host and the display, closed in that order.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before } from 'node:test';
import { abrirCanalEnEscritorio, abrirPagina, cerrarPagina, entrarEn } from '../../ui/e2e/comun.mjs';
import { asegurarPila, hasta } from '../comun/ayudas.mjs';
import { lanzarChromium } from '../comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../comun/paginaDePrueba.mjs';
import { ejecutable, Escritorio, ServidorX } from './entorno.mjs';

// `pantalla`: ServidorX.abrir's options. `entorno()`: the host's environment, asked once the
// stack is up. `antes(suite)`: runs on the display before the host starts (windows of other
// programs). `preparar(suite)`: runs once everything is up. `cerrar(suite)`: runs after the host
// has closed, before the display does. `navegador()`: the people's Chromium (lanzarChromium's
// by default).
export function suiteDeAnfitrion({
  pantalla = {},
  entorno = () => ({}),
  antes = async () => {},
  preparar = async () => {},
  cerrar = async () => {},
  navegador = () => lanzarChromium(),
  comoRoot,
} = {}) {
  const suite = { servidorX: undefined, escritorio: undefined, navegador: undefined, abiertas: [] };
  // A page of the app in the browser, as `nombre`; closed after the suite.
  suite.persona = async (nombre) => {
    const pagina = await abrirPagina(suite.navegador, paginaConstruida(), nombre);
    suite.abiertas.push(pagina);
    return pagina;
  };
  // The host opens the channel `canal` (abrirCanalEnEscritorio's `opciones`), `persona` enters it
  // from the browser, and the host's screen settles with both rows before anything is clicked.
  // Gives the person's page.
  suite.personaEnElCanal = async (canal, persona, opciones) => {
    await abrirCanalEnEscritorio(suite.escritorio, canal, opciones);
    const pagina = await suite.persona(persona);
    await entrarEn(pagina, canal, 2);
    await hasta(() => suite.escritorio.evaluar(`document.querySelectorAll('li.fila').length === 2`), { que: 'los dos en la app de escritorio' });
    return pagina;
  };
  before(async () => {
    // A missing host fails the suite; it never skips it.
    assert.ok(existsSync(ejecutable), `no desktop host at ${ejecutable}`);
    asegurarPila();
    suite.servidorX = await ServidorX.abrir(pantalla);
    await antes(suite);
    suite.escritorio = await Escritorio.arrancar(suite.servidorX, { entorno: entorno(), comoRoot });
    suite.navegador = await navegador();
    await preparar(suite);
  });
  after(async () => {
    for (const pagina of suite.abiertas) await cerrarPagina(pagina);
    await suite.navegador?.close();
    await cerrarServidorDePaginas();
    await suite.escritorio?.cerrar();
    await cerrar(suite);
    await suite.servidorX?.cerrar();
  });
  return suite;
}
