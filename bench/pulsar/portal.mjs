// Push-to-talk's delays through the desktop's GlobalShortcuts portal, in a headless GNOME 48
// session: the host (a tone of wandering level as its microphone, V as its push-to-talk key)
// opens a channel on the local stack with its shortcuts bound through the portal (GNOME's dialog
// answered), a GTK window holds the focus, a Chromium page joins and samples the host's voice
// every 5 ms, and V is pressed 30 times through Mutter's remote desktop. The same rows as
// bench/pulsar/anfitrion.mjs, through the portal.
//
//   bash scripts/sesion-gnome.sh node --experimental-websocket bench/pulsar/portal.mjs
//
// Runs inside a Debian 13 system with the session's packages (the Debian 13 stage's root), with
// the stack up; needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo).

import { asegurarPila, detener, entornoDeDibujo, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { entornoConMicrofono, Escritorio } from '../../tests/escritorio/entorno.mjs';
import { abrirCanalEnEscritorio, abrirPagina, cerrarPagina, nombreUnico } from '../../ui/e2e/comun.mjs';
import { ayudante, instalarEntradaDeEscritorio, TECLA } from '../../tests/wayland/gnome/ayudante.mjs';
import { binarioDelEscritorio, fila, mediana, percentil } from '../procesos.mjs';
import { COLA_MS, entrarAEscuchar, medirPulsaciones, tonoParaMedir } from './comun.mjs';

const binario = binarioDelEscritorio('portal');
asegurarPila();
instalarEntradaDeEscritorio(binario);
const teclas = ayudante('teclas.py');
let ventana;
let escritorio;
let navegador;
let beto;
try {
  await teclas.esperar('listo');
  escritorio = await Escritorio.arrancar({ entorno: (extra) => entornoDeDibujo(extra) }, { binario, entorno: entornoConMicrofono(tonoParaMedir()) });
  ventana = ayudante('ventana.py');
  await ventana.esperar('foco 1');
  // The other person is on a machine of their own: not in this desktop session.
  const { WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...fuera } = entornoDeDibujo();
  navegador = await lanzarChromium(undefined, { entorno: fuera });
  const nombre = nombreUnico('Banco');
  await abrirCanalEnEscritorio(escritorio, nombre, { voz: { modo: 'pulsar', atajoHablar: 'KeyV', colaMs: COLA_MS, supresion: 'ninguna' } });
  await teclas.orden('anadir 20', 30000);
  await hasta(
    () => escritorio.evaluar(`window.__moltrex.invocar('forma_de_atajos', {}).then((f) => !!f.disparadores?.hablar)`),
    { ms: 15000, que: 'la tecla para hablar en el escritorio' },
  );
  await ventana.esperar('foco 1', 10000);

  beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarAEscuchar(beto, nombre);
  await escritorio.evaluar(
    `window.__avisos = []; window.__moltrex.escuchar('tecla-para-hablar', (c) => { if (c.abajo) window.__avisos.push(performance.timeOrigin + performance.now()); }); true`,
  );
  const pulsadas = await medirPulsaciones(beto, {
    pulsar: () => teclas.orden(`tecla ${TECLA.V} 1`),
    soltar: () => teclas.orden(`tecla ${TECLA.V} 0`),
    que: 'app de escritorio por el portal',
  });
  const avisos = await escritorio.evaluar('window.__avisos');
  const alAvisar = pulsadas.map((p) => avisos.find((t) => t >= p) - p).filter((x) => !Number.isNaN(x));
  const ms = (x) => `${x.toFixed(0)} ms`;
  fila('pulsar → aviso en la página (app de escritorio por el portal, p50)', ms(mediana(alAvisar)), '—', '—');
  fila('pulsar → aviso en la página (app de escritorio por el portal, p95)', ms(percentil(alAvisar, 95)), '5 ms (objetivo)', '—');
} finally {
  if (beto) await cerrarPagina(beto);
  await navegador?.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await detener(ventana?.proceso);
  await detener(teclas.proceso);
}
