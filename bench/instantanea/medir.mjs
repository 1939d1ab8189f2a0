// The call screen's refresh with 16 people in the room: the desktop host in a call with 15
// others (@livekit/rtc-node participants, the token service's own tokens), traced for a while
// through DevTools. Each 100 ms tick of the call session (one snapshot built and handed to the
// views) is a timer task of the page's main thread; per tick this prints the timer task and all
// the main thread's work until the next tick (the views' update, style, layout, paint
// preparation, the client's own events), median and p95. Prints figures only.
//
//   node --experimental-websocket bench/instantanea/medir.mjs [seconds traced, 10]
//
// Needs the release build (MOLTREX_BUILD, else build/release) and server/e2e's packages
// (npm ci there); runs under its own Xvfb and starts the stack when it is not running.
import { join } from 'node:path';
import { setTimeout as dormir } from 'node:timers/promises';

import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { invitacionDeLaPila } from '../../tests/comun/frente.mjs';
import { salasCon } from '../../tests/comun/livekit.mjs';
import { DISPOSITIVOS_FALSOS, entornoDeLaPila, Escritorio, ServidorX } from '../../tests/escritorio/entorno.mjs';
import { abrirCanalEnEscritorio, nombreUnico, token } from '../../ui/e2e/comun.mjs';
import { escritorioMedido, fila, mediana, percentil } from '../procesos.mjs';

const segundos = Number(process.argv[2] ?? 10);
const PERSONAS = 16;
const raiz = new URL('../..', import.meta.url).pathname;
process.env.NODE_ENV ??= 'production';
// The participants reach LiveKit through the stack's front as the app does: its certificate is
// the one the media client's TLS trusts (read from SSL_CERT_FILE as the library loads).
asegurarPila();
process.env.SSL_CERT_FILE = invitacionDeLaPila().archivoCertificado;
const rtc = await import(join(raiz, 'server', 'e2e', 'node_modules', '@livekit', 'rtc-node', 'dist', 'index.js'));

// The trace's events for `ms` milliseconds of the page.
async function trazar(devtools, ms) {
  const eventos = [];
  const quitar = devtools.al('Tracing.dataCollected', ({ value }) => eventos.push(...value));
  const fin = new Promise((resolver) => devtools.al('Tracing.tracingComplete', resolver));
  await devtools.enviar('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,toplevel',
    transferMode: 'ReportEvents',
  });
  await dormir(ms);
  await devtools.enviar('Tracing.end');
  await fin;
  quitar();
  return eventos;
}

// Per tick of the page's busiest 100 ms timer: its task, and the main thread's tasks until the
// next tick, in milliseconds.
function porTic(eventos) {
  const principal = eventos.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain' &&
    eventos.some((t) => t.name === 'TimerFire' && t.pid === e.pid && t.tid === e.tid));
  const delHilo = eventos.filter((e) => e.pid === principal.pid && e.tid === principal.tid);
  const tareas = delHilo.filter((e) => e.name === 'RunTask' && e.ph === 'X').sort((a, b) => a.ts - b.ts);
  const disparos = delHilo.filter((e) => e.name === 'TimerFire');
  const porTemporizador = new Map();
  for (const d of disparos) {
    const id = d.args.data.timerId;
    porTemporizador.set(id, [...(porTemporizador.get(id) ?? []), d]);
  }
  const [, tics] = [...porTemporizador].sort((a, b) => b[1].length - a[1].length)[0];
  const inicios = tics.map((d) => d.ts).sort((a, b) => a - b);
  const tareaDe = (ts) => tareas.find((t) => t.ts <= ts && ts <= t.ts + t.dur);
  const propia = [];
  const hastaElSiguiente = [];
  for (let i = 0; i + 1 < inicios.length; i++) {
    propia.push((tareaDe(inicios[i])?.dur ?? 0) / 1000);
    const dentro = tareas.filter((t) => t.ts >= (tareaDe(inicios[i])?.ts ?? inicios[i]) && t.ts < inicios[i + 1]);
    hastaElSiguiente.push(dentro.reduce((s, t) => s + t.dur, 0) / 1000);
  }
  const periodo = (inicios.at(-1) - inicios[0]) / (inicios.length - 1) / 1000;
  return { propia, hastaElSiguiente, periodo };
}

const servidorX = await ServidorX.abrir({ gestor: true });
const otros = [];
let escritorio;
try {
  escritorio = await Escritorio.arrancar(servidorX, {
    binario: escritorioMedido,
    entorno: entornoDeLaPila(DISPOSITIVOS_FALSOS),
  });
  const nombre = nombreUnico('Ana');
  await abrirCanalEnEscritorio(escritorio, nombre);
  const [sala] = await hasta(async () => {
    const salas = await salasCon(nombre);
    return salas.length ? salas : false;
  }, { que: 'la sala de la app' });
  for (let i = 1; i < PERSONAS; i++) {
    const { url, token: jwt } = await token(nombreUnico('Nodo'), sala);
    const r = new rtc.Room();
    await r.connect(url, jwt, { autoSubscribe: false });
    otros.push(r);
  }
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('li.fila').length === ${PERSONAS}`), { ms: 30000, que: `las ${PERSONAS} filas` });
  await dormir(3000);
  const { propia, hastaElSiguiente, periodo } = porTic(await trazar(escritorio.devtools, segundos * 1000));
  const ms = (xs) => `mediana ${mediana(xs).toFixed(2)} ms, p95 ${percentil(xs, 95).toFixed(2)} ms`;
  console.log(`${PERSONAS} personas en la llamada, ${propia.length} tics (cada ${periodo.toFixed(0)} ms):`);
  console.log(`  la tarea del tic (instantánea y difusión a las vistas): ${ms(propia)}`);
  console.log(`  todo el hilo principal hasta el tic siguiente: ${ms(hastaElSiguiente)}`);
  fila(`instantánea con ${PERSONAS}, hilo principal por tic`, `${mediana(propia).toFixed(2)} ms (p95 ${percentil(propia, 95).toFixed(2)})`,
    `${mediana(hastaElSiguiente).toFixed(2)} ms hasta el siguiente`, '—');
} finally {
  for (const r of otros) await r.disconnect();
  await rtc.dispose();
  await escritorio?.cerrar();
  await servidorX.cerrar();
}
