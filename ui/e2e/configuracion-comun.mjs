// For the settings screen's browser tests: the product page built as it ships,
// served on a free loopback port, Debian's Chromium with fake devices, and a
// record of the page's captures and playbacks that leaves them working.
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { claveNueva } from '../../tests/comun/claves.mjs';
import { codigoDeInvitacion } from '../../tests/comun/frente.mjs';
import { construidaEnCache, servirCarpeta } from '../../tests/comun/paginaDePrueba.mjs';

export const CLAVE = 'moltrex.configuracion';
export const CLAVE_INVITACION = 'moltrex.invitacion';

// A well-formed invitation for a server on 127.0.0.1 that this suite never reaches: no front's
// certificate has its pin.
export function invitacionDePrueba() {
  return codigoDeInvitacion('127.0.0.1', claveNueva(), claveNueva());
}

const ARGUMENTOS = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--use-fake-device-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
];

// `permiso` false refuses every microphone request, as a user would. No front is trusted.
export function lanzarNavegador({ permiso = true } = {}) {
  return lanzarChromium([...ARGUMENTOS, permiso ? '--use-fake-ui-for-media-stream' : '--use-fake-ui-for-media-stream=deny'], { pines: [] });
}

// The product page, built once per set of sources.
export function paginaDelProducto() {
  return construidaEnCache('moltrex-configuracion-', ['--emptyOutDir', '--logLevel', 'error']);
}

// Serves `dir` on 127.0.0.1 (a secure context) at a free port.
export const servir = (dir) => servirCarpeta(dir);

// Runs in the page before its scripts: keeps every microphone capture the page
// opens (with what it asked for) and every playback (output, end), passing
// each call through to the platform unchanged.
function registrarMedios() {
  const registro = { capturas: [], reproducciones: [] };
  window.__registro = registro;
  const pedir = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
  navigator.mediaDevices.getUserMedia = async (restricciones) => {
    const captura = await pedir(restricciones);
    registro.capturas.push({ restricciones: JSON.parse(JSON.stringify(restricciones)), pistas: captura.getTracks() });
    return captura;
  };
  const elegirSalida = HTMLMediaElement.prototype.setSinkId;
  HTMLMediaElement.prototype.setSinkId = function (id) {
    this.__salida = id;
    return elegirSalida.call(this, id);
  };
  const tocar = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const entrada = { salida: null, fin: false, error: null };
    registro.reproducciones.push(entrada);
    entrada.salida = this.__salida ?? null;
    this.addEventListener('ended', () => (entrada.fin = true), { once: true });
    return tocar.call(this).catch((error) => {
      entrada.error = String(error);
      throw error;
    });
  };
  // What was asked for, and whether its tracks still run.
  window.__capturas = () =>
    registro.capturas.map(({ restricciones, pistas }) => ({
      audio: restricciones.audio,
      viva: pistas.some((p) => p.readyState === 'live'),
    }));
}

// A page of its own, with `guardado` (a record, or nothing) and `invitacion` (a code, or
// nothing) in local storage.
export async function abrir(navegador, url, guardado, invitacion) {
  const contexto = await navegador.newContext();
  const semillas = [];
  if (guardado !== undefined) semillas.push([CLAVE, JSON.stringify(guardado)]);
  if (invitacion !== undefined) semillas.push([CLAVE_INVITACION, invitacion]);
  if (semillas.length > 0) {
    await contexto.addInitScript((pares) => {
      if (!sessionStorage.getItem('sembrado')) {
        for (const [clave, valor] of pares) localStorage.setItem(clave, valor);
        sessionStorage.setItem('sembrado', '1');
      }
    }, semillas);
  }
  await contexto.addInitScript(registrarMedios);
  const pagina = await contexto.newPage();
  const errores = [];
  pagina.on('pageerror', (e) => errores.push(e.message));
  await pagina.goto(url);
  return { pagina, contexto, errores };
}

export const pantalla = (pagina) => pagina.evaluate(() => document.querySelector('[data-pantalla]')?.getAttribute('data-pantalla') ?? null);

// The settings screen as a user reads it; runs in the page.
export function leerPantalla() {
  const q = (s) => document.querySelector(s);
  const texto = (s) => q(s)?.textContent.trim() ?? null;
  const select = (s) => ({
    valor: q(s).value,
    desactivado: q(s).disabled,
    opciones: [...q(s).options].map((o) => [o.value, o.textContent]),
  });
  // The notice under a field, the field's own.
  const avisoDe = (s) => q(s).closest('.campo').querySelector('p.aviso')?.textContent.trim() ?? null;
  return {
    invitacion: q('#invitacion').value,
    avisoDeInvitacion: avisoDe('#invitacion'),
    nombre: q('input[autocomplete="nickname"]').value,
    atajo: texto('button[aria-labelledby="rotulo-atajo"]'),
    capturando: q('button[aria-labelledby="rotulo-atajo"]').getAttribute('aria-pressed') === 'true',
    mensaje: avisoDe('button[aria-labelledby="rotulo-atajo"]'),
    aviso: texto('p.aviso[role="alert"]'),
    pendientes: [...document.querySelectorAll('ul.pendientes li')].map((li) => li.textContent),
    entrar: !q('button.principal').disabled,
    escucharte: texto('button.escucharte'),
    probar: texto('.fila button'),
    microfono: select('#microfono'),
    altavoz: select('#altavoz'),
    encendidos: document.querySelectorAll('.medidor > span.on').length,
  };
}

export const leer = (pagina) => pagina.evaluate(leerPantalla);
