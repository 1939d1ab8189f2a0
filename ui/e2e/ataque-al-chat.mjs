// What a hostile member of a call throws at the others' chat, and how the receiving page is
// watched meanwhile: shared by the chat's hostile suite and its benchmark. The attacker is a
// page of the test's own that sends through the media client directly, past the app's sender.
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { evaluar } from './comun.mjs';

// ---------------------------------------------------------------- pictures

function trozoPng(tipo, datos) {
  const largo = Buffer.alloc(4);
  largo.writeUInt32BE(datos.length);
  const cuerpo = Buffer.concat([Buffer.from(tipo, 'latin1'), datos]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(cuerpo));
  return Buffer.concat([largo, cuerpo, crc]);
}

const TABLA_CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = TABLA_CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A valid PNG of `ancho`×`alto` black pixels, one bit each: its rows of zeros compress a
// thousandfold, so a picture of half a gigapixel fits in 65 kB.
export function pngDeCeros(ancho, alto) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(ancho, 0);
  ihdr.writeUInt32BE(alto, 4);
  ihdr.set([1, 0, 0, 0, 0], 8);
  const filas = Buffer.alloc(alto * (1 + Math.ceil(ancho / 8)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    trozoPng('IHDR', ihdr),
    trozoPng('IDAT', deflateSync(filas, { level: 9 })),
    trozoPng('IEND', Buffer.alloc(0)),
  ]);
}

export const LADO_DE_LA_BOMBA = 23170;

// ---------------------------------------------------------------- the attacker

// `cuantos` texts of `largo` characters each from `u`, in the chat's topic, spread over about
// `ms` milliseconds; resolves once the client has handed them all over.
export function rafagaDeTextos(u, { cuantos = 2000, largo = 100, ms = 1000 } = {}) {
  return evaluar(
    u,
    async ([cuantos, largo, ms]) => {
      const yo = window.moltrexPrueba.llamada.salaEnCurso().localParticipant;
      const tandas = 10;
      const enviados = [];
      for (let t = 0; t < tandas; t++) {
        for (let i = (t * cuantos) / tandas; i < ((t + 1) * cuantos) / tandas; i++) {
          const texto = `${i} `.padEnd(largo, 'abcdefghij'.repeat(Math.ceil(largo / 10)));
          enviados.push(yo.sendText(texto, { topic: 'chat' }));
        }
        await new Promise((r) => setTimeout(r, ms / tandas));
      }
      await Promise.all(enviados);
      return enviados.length;
    },
    [cuantos, largo, ms],
  );
}

// Sends the file `bytes` to the chat's pictures as `tipo`, through the client alone.
export function mandarFotoCruda(u, bytes, { tipo = 'image/png', nombre = 'foto.png' } = {}) {
  return evaluar(
    u,
    async ([datos, tipo, nombre]) => {
      const archivo = new File([Uint8Array.from(atob(datos), (c) => c.charCodeAt(0))], nombre, { type: tipo });
      await window.moltrexPrueba.llamada.salaEnCurso().localParticipant.sendFile(archivo, { topic: 'fotos' });
      return true;
    },
    [Buffer.from(bytes).toString('base64'), tipo, nombre],
  );
}

// ---------------------------------------------------------------- watching the receiver

// Evaluates a trivial expression in `u`'s page every `cada` ms, one at a time, until `parar()`,
// which gives the longest any of them waited for its answer and how many there were.
export function sondear(u, cada = 200) {
  let seguir = true;
  let mayor = 0;
  let veces = 0;
  const bucle = (async () => {
    while (seguir) {
      const desde = performance.now();
      await evaluar(u, () => 1);
      mayor = Math.max(mayor, performance.now() - desde);
      veces++;
      await new Promise((r) => setTimeout(r, cada));
    }
  })();
  return {
    parar: async () => {
      seguir = false;
      await bucle;
      return { mayor: Math.round(mayor), veces };
    },
  };
}

// Starts recording, in `u`'s page, its main thread's longest task (as Chromium reports long
// tasks, 50 ms and over) and the longest gap between the beats of a 20 ms timer.
export function vigilarPagina(u) {
  return evaluar(u, () => {
    const vigia = { tarea: 0, hueco: 0 };
    window.__vigia = vigia;
    new PerformanceObserver((lista) => {
      for (const e of lista.getEntries()) vigia.tarea = Math.max(vigia.tarea, e.duration);
    }).observe({ type: 'longtask' });
    let antes = performance.now();
    setInterval(() => {
      const ahora = performance.now();
      vigia.hueco = Math.max(vigia.hueco, ahora - antes - 20);
      antes = ahora;
    }, 20);
    return true;
  });
}

// The longest task and timer gap seen since `vigilarPagina`, in ms.
export const loQueVioLaPagina = (u) =>
  evaluar(u, () => ({ tarea: Math.round(window.__vigia.tarea), hueco: Math.round(window.__vigia.hueco) }));

const rssDe = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;

// The resident memory of `navegador`'s largest renderer process, in bytes: with the receiver's
// page alone in its own Chromium, that page's renderer.
export async function memoriaDelRenderizador(navegador) {
  const cdp = await navegador.newBrowserCDPSession();
  try {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    return Math.max(
      0,
      ...processInfo
        .filter((p) => p.type === 'renderer')
        .map((p) => {
          try {
            return rssDe(p.id);
          } catch {
            return 0;
          }
        }),
    );
  } finally {
    await cdp.detach();
  }
}

// Samples `navegador`'s renderer memory every `cada` ms until `parar()`, which gives the largest.
export function vigilarMemoria(navegador, cada = 100) {
  let seguir = true;
  let mayor = 0;
  const bucle = (async () => {
    while (seguir) {
      mayor = Math.max(mayor, await memoriaDelRenderizador(navegador));
      await new Promise((r) => setTimeout(r, cada));
    }
  })();
  return {
    parar: async () => {
      seguir = false;
      await bucle;
      return mayor;
    },
  };
}

export const MiB = 2 ** 20;
