// What a share through the desktop's screen-cast portal costs and how late it arrives, in a
// headless GNOME 48 session: the host shares a game's window (GNOME's dialog answered) that
// redraws every frame of the display, turns green and red each half second and sounds a 440 Hz
// tone while green; a Chromium person receives the share. Prints figures only:
//  - the host's processor time while it shares (share of one core, over all its processes), and
//    the frame rate the person receives (the X11 path's figures: bench/comparticion/medir.mjs);
//  - the delay from a colour drawn in the game to the person's first frame of it;
//  - the delay of the game's sound to the person, against the picture's.
//
//   bash scripts/sesion-gnome.sh node --experimental-websocket bench/comparticion/portal.mjs [seconds, 20]
//
// Runs inside a Debian 13 system with the session's packages (the Debian 13 stage's root), with
// the stack up; needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo).
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, detener, entornoDeDibujo, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { Escritorio } from '../../tests/escritorio/entorno.mjs';
import {
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  entrarEn,
  esperarEstado,
  evaluar,
  nombreUnico,
} from '../../ui/e2e/comun.mjs';
import { ayudante, instalarEntradaDeEscritorio } from '../../tests/wayland/gnome/ayudante.mjs';
import { binarioDelEscritorio, fila, mediana, percentil, procesador } from '../procesos.mjs';

const segundos = Number(process.argv[2] ?? 20);
const binario = binarioDelEscritorio('portal');
asegurarPila();
instalarEntradaDeEscritorio(binario);
const teclas = ayudante('teclas.py');
let juego;
let escritorio;
let navegador;
let beto;
try {
  await teclas.esperar('listo');
  escritorio = await Escritorio.arrancar({ entorno: (extra) => entornoDeDibujo(extra) }, { binario, entorno: { MOLTREX_INVITACION: invitacionDeLaPila().codigo } });
  juego = ayudante('ventana.py', ['--cambiante']);
  await juego.esperar('foco 1');
  const { WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, ...fuera } = entornoDeDibujo();
  navegador = await lanzarChromium(undefined, { entorno: fuera });
  const nombre = nombreUnico('Ana');
  await abrirCanalEnEscritorio(escritorio, nombre);
  await teclas.orden('anadir 8', 15000).catch(() => {});
  beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarEn(beto, nombre, 2);

  await escritorio.evaluar(`document.querySelector('.propia button').click()`);
  await teclas.orden('compartir juego', 30000);
  await esperarEstado(beto, (e) => e.participantes.some((p) => !p.esLocal && p.compartePantalla && p.pantallaConAudio), { ms: 20000, que: 'la pantalla con sonido' });
  await beto.pagina.locator('button.emision').click();
  await hasta(() => evaluar(beto, () => (document.querySelector('.abierta video')?.videoWidth ?? 0) > 0), { ms: 20000, que: 'el vídeo' });
  await dormir(3000);

  // What the person receives, each video frame's colour and the sound's level every 5 ms, on the
  // machine's clock (the game's too).
  await evaluar(beto, () => {
    const video = document.querySelector('.abierta video');
    const lienzo = new OffscreenCanvas(8, 8);
    const contexto = lienzo.getContext('2d', { willReadFrequently: true });
    window.__imagenes = [];
    const mirar = () => {
      contexto.drawImage(video, video.videoWidth / 2 - 4, video.videoHeight / 2 - 4, 8, 8, 0, 0, 8, 8);
      const [r, g] = contexto.getImageData(4, 4, 1, 1).data;
      window.__imagenes.push({ t: Date.now(), verde: g > r });
      video.requestVideoFrameCallback(mirar);
    };
    video.requestVideoFrameCallback(mirar);
    const audio = new AudioContext();
    const analizadores = [...document.querySelectorAll('body > audio')]
      .filter((a) => a.srcObject instanceof MediaStream && a.srcObject.getAudioTracks().length > 0)
      .map((a) => {
        const analizador = audio.createAnalyser();
        analizador.fftSize = 256;
        audio.createMediaStreamSource(a.srcObject).connect(analizador);
        return analizador;
      });
    const muestras = new Float32Array(256);
    window.__niveles = analizadores.map(() => []);
    window.__medicion = setInterval(() => {
      analizadores.forEach((analizador, i) => {
        analizador.getFloatTimeDomainData(muestras);
        let suma = 0;
        for (const m of muestras) suma += m * m;
        window.__niveles[i].push({ t: Date.now(), rms: Math.sqrt(suma / muestras.length) });
      });
    }, 5);
  });
  juego.lineas.length = 0;
  const [compartiendo, recibidas] = await Promise.all([
    procesador(escritorio.proceso.pid, segundos),
    (async () => {
      await dormir(segundos * 1000);
      return evaluar(beto, () => {
        clearInterval(window.__medicion);
        return { imagenes: window.__imagenes, niveles: window.__niveles };
      });
    })(),
  ]);
  const cambios = juego.lineas
    .filter((l) => l.startsWith('cambio '))
    .map((l) => {
      const [, t, color] = l.split(' ');
      return { t: Number(t), verde: color === 'verde' };
    });
  const { imagenes, niveles } = recibidas;
  // The share's sound: the sound whose level varies most (the game's tone comes and goes).
  const sonido = niveles.reduce((mejor, serie) => {
    const maximo = Math.max(...serie.map((n) => n.rms));
    return maximo > mejor.maximo ? { serie, maximo } : mejor;
  }, { serie: [], maximo: 0 });
  const umbral = sonido.maximo / 4;
  const retrasosDeImagen = [];
  const retrasosDeSonido = [];
  for (const cambio of cambios.slice(0, -1)) {
    const imagen = imagenes.find((i) => i.t >= cambio.t && i.verde === cambio.verde);
    if (imagen) retrasosDeImagen.push(imagen.t - cambio.t);
    if (cambio.verde) {
      const inicio = sonido.serie.find((n) => n.t >= cambio.t && n.rms > umbral);
      if (inicio && imagen) retrasosDeSonido.push(inicio.t - cambio.t);
    }
  }
  const fps = imagenes.length / segundos;
  const ms = (xs) => `p50 ${mediana(xs)} ms, p95 ${percentil(xs, 95)} ms (${xs.length})`;
  console.log(`app de escritorio compartiendo una ventana por el portal de GNOME, ${segundos} s:`);
  console.log(`  procesador ${compartiendo.cpu.toFixed(1)} % de un núcleo (${compartiendo.partes}); la persona recibe ${fps.toFixed(1)} fotogramas por segundo`);
  console.log(`  del color pintado en el juego al fotograma de la persona: ${ms(retrasosDeImagen)}`);
  console.log(`  del tono del juego a la persona: ${ms(retrasosDeSonido)}`);
  fila('compartir por el portal: procesador de la app (% de un núcleo)', compartiendo.cpu.toFixed(1));
  fila('compartir por el portal: fotogramas por segundo recibidos', fps.toFixed(1));
  fila('compartir por el portal: juego → persona, imagen p50/p95 (ms)', `${mediana(retrasosDeImagen)}/${percentil(retrasosDeImagen, 95)}`);
  fila('compartir por el portal: juego → persona, sonido p50/p95 (ms)', `${mediana(retrasosDeSonido)}/${percentil(retrasosDeSonido, 95)}`);
  const desfase = mediana(retrasosDeSonido) - mediana(retrasosDeImagen);
  fila('compartir por el portal: sonido menos imagen, p50 (ms)', String(desfase));
} finally {
  if (beto) await cerrarPagina(beto);
  await navegador?.close();
  await cerrarServidorDePaginas();
  await escritorio?.cerrar();
  await detener(juego?.proceso);
  await detener(teclas.proceso);
}
