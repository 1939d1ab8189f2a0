// What the chat costs. Prints figures only.
//  1. Time from pasting a 5 MB PNG in one page to the image drawn in another's chat, over
//     loopback, beside the same file sent with the client's own sendFile (no pacing) in the same
//     run: what the slices that let texts pass an image cost it.
//  2. The desktop host's memory (PSS of the host and its engine's processes) in a call, after 50
//     received photos, and after leaving the call (the photos' object URLs released).
//
//   node --experimental-websocket bench/chat/medir.mjs [pastes, 7] [photos, 50]
//
// Needs the host built (MOLTREX_BIN, or build/release, or build/desarrollo) and runs under its
// own Xvfb; starts the stack when it is not running.
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { lanzarChromium } from '../../tests/comun/chromium.mjs';
import { cerrarServidorDePaginas, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import {
  abrirCanal,
  abrirCanalEnEscritorio,
  abrirPagina,
  cerrarPagina,
  entrarEn,
  evaluar,
  imagenPng,
  nombreUnico,
  pegarImagen,
} from '../../ui/e2e/comun.mjs';
import { binarioDelEscritorio, consumo, mediana } from '../procesos.mjs';

const pegados = Number(process.argv[2] ?? 7);
const fotos = Number(process.argv[3] ?? 50);

const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

// Resolves in the receiver's page with its Date.now() once the `n`-th photo of its list is drawn.
const dibujada = (u, n) =>
  evaluar(u, (n) => new Promise((resolver) => {
    const mirar = () => {
      const img = document.querySelectorAll('li.msg img.foto')[n - 1];
      if (img?.complete && img.naturalWidth > 0) resolver(Date.now());
      else setTimeout(mirar, 2);
    };
    mirar();
  }), n);

async function tiempoHastaVerla(navegador) {
  const pagina = paginaConstruida();
  const ana = await abrirPagina(navegador, pagina, nombreUnico('Ana'));
  const beto = await abrirPagina(navegador, pagina, nombreUnico('Beto'));
  await abrirCanal(ana);
  await entrarEn(beto, ana.nombre, 2);

  const imagen = imagenPng(1300, 1300, { ruido: true });
  const nuestro = [];
  const delCliente = [];
  let recibidas = 0;
  for (let vez = 0; vez < pegados; vez++) {
    const vista = dibujada(beto, ++recibidas);
    const desde = await pegarImagen(ana, 'captura.png', imagen);
    nuestro.push((await vista) - desde);

    const otra = dibujada(beto, ++recibidas);
    const antes = await evaluar(ana, async (datos) => {
      const archivo = new File([new Uint8Array(datos)], 'captura.png', { type: 'image/png' });
      const ahora = Date.now();
      void window.moltrexPrueba.llamada.salaEnCurso().localParticipant.sendFile(archivo, { topic: 'fotos', compress: false });
      return ahora;
    }, [...imagen]);
    delCliente.push((await otra) - antes);
  }
  await cerrarPagina(ana);
  await cerrarPagina(beto);
  console.log(`imagen de ${(imagen.length / 1e6).toFixed(1)} MB, pegada → dibujada en el otro (${pegados} veces):`);
  console.log(`  en trozos (lo nuestro): mediana ${mediana(nuestro)} ms, de ${Math.min(...nuestro)} a ${Math.max(...nuestro)} ms`);
  console.log(`  sendFile del cliente:   mediana ${mediana(delCliente)} ms, de ${Math.min(...delCliente)} a ${Math.max(...delCliente)} ms`);
  console.log(`  razón: ${(mediana(nuestro) / mediana(delCliente)).toFixed(2)}`);
}

async function memoriaConFotos(navegador) {
  const servidorX = await ServidorX.abrir({ gestor: false });
  const escritorio = await Escritorio.arrancar(servidorX, {
    binario: binarioDelEscritorio(),
    entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
  });
  const nombre = nombreUnico('Ana');
  const cuenta = (selector) => escritorio.evaluar(`document.querySelectorAll(${JSON.stringify(selector)}).length`);
  await abrirCanalEnEscritorio(escritorio, nombre);
  const beto = await abrirPagina(navegador, paginaConstruida(), nombreUnico('Beto'));
  await entrarEn(beto, nombre, 2);

  const limpiar = () => escritorio.devtools.enviar('HeapProfiler.collectGarbage');
  const medirAhora = async () => {
    await limpiar();
    await dormir(3000);
    return consumo(escritorio.proceso.pid).residente;
  };
  const enLlamada = await medirAhora();
  // Different photos, about 360 kB each.
  const imagenes = Array.from({ length: 5 }, () => imagenPng(400, 300, { ruido: true }));
  for (let i = 0; i < fotos; i++) {
    await evaluar(beto, (datos) => window.moltrexPrueba.chat.mandarFoto(new File([new Uint8Array(datos)], 'f.png', { type: 'image/png' }), () => {}), [...imagenes[i % imagenes.length]]);
  }
  await hasta(async () => (await cuenta('li.msg img.foto')) === fotos, { ms: 60000, que: `las ${fotos} fotos` });
  const conFotos = await medirAhora();
  await escritorio.evaluar(`document.querySelector('button.alarma').click(); true`);
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'fuera de la llamada' });
  const fuera = await medirAhora();
  console.log(`app de escritorio (PSS de todos sus procesos), ${fotos} fotos de ~${(imagenes[0].length / 1e3).toFixed(0)} kB:`);
  console.log(`  en la llamada: ${mib(enLlamada)}; con las fotos: ${mib(conFotos)}; tras salir: ${mib(fuera)}`);

  await cerrarPagina(beto);
  await escritorio.cerrar();
  await servidorX.cerrar();
}

asegurarPila();
const navegador = await lanzarChromium();
try {
  await tiempoHastaVerla(navegador);
  await memoriaConFotos(navegador);
} finally {
  await navegador.close();
  await cerrarServidorDePaginas();
}
