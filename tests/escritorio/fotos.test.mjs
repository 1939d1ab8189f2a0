// The chat's photo budget in the desktop host: another member sends far more photos than the
// budget holds, at the pace the chat lets a person send them; the host lists every one, the
// oldest read as withdrawn once the newest (each with its thumbnail) no longer fit, and the
// memory of the host's processes is measured before and after (printed): it grows by the budget
// and the slack of decoding each picture once for its thumbnail, not by everything sent
// (measured for a budget of 160 MiB: 285 MiB after 320 MiB sent, 317 MiB after 640 MiB).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { arbol, asegurarPila, hasta } from '../comun/ayudas.mjs';
import { invitacionDeLaPila, pedirConClave } from '../comun/frente.mjs';
import { conectar, liberarRtc } from '../comun/participantes.mjs';
import { pedirToken } from '../comun/servicio.mjs';
import { DISPOSITIVOS_FALSOS, Escritorio, ServidorX } from './entorno.mjs';

const MIB = 1024 * 1024;
const CUANTAS = 64;
// A picture of noise, which does not compress: about 8 MiB of PNG.
const FOTO = execFileSync('convert', ['-size', '1670x1670', 'xc:', '+noise', 'Random', '-depth', '8', '-strip', 'png:-'], { maxBuffer: 64 * MIB });
const TAMANO = FOTO.length;
// What the chat lets one person send: five pictures at once, then one every two seconds.
const RAFAGA = 5;
const PAUSA = 2100;
// The page's budget for the photos of a call.
const PRESUPUESTO = 160 * MIB;

// Resident memory of the host and every process it started, in bytes.
function memoria(pid) {
  let total = 0;
  for (const p of arbol(pid)) {
    try {
      total += Number(readFileSync(`/proc/${p}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

describe('el presupuesto de fotos del chat', () => {
  let servidorX;
  let escritorio;
  let otro;

  before(async () => {
    asegurarPila();
    servidorX = await ServidorX.abrir();
    escritorio = await Escritorio.arrancar(servidorX, {
      entorno: { ...DISPOSITIVOS_FALSOS, MOLTREX_INVITACION: invitacionDeLaPila().codigo },
    });
  });
  after(async () => {
    await otro?.disconnect();
    await liberarRtc();
    await escritorio?.cerrar();
    await servidorX?.cerrar();
  });

  test('las más viejas devuelven su memoria y se leen como retiradas', { timeout: 360000 }, async () => {
    const nombre = `Fotos${process.pid % 1000}`;
    const registro = JSON.stringify(
      JSON.stringify({ nombre, microfonoId: 'default', altavozId: 'default', supresionRuido: false, atajoSilenciar: 'F8' }),
    );
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); location.reload(); true`);
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'la pantalla de canales' });
    await escritorio.evaluar(
      `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
    );
    await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="llamada"] .chat')`), { ms: 30000, que: 'la llamada' });

    const invitacion = invitacionDeLaPila();
    let sala;
    await hasta(
      async () => {
        const { estado, cuerpo } = await pedirConClave(`${invitacion.servicio}/sesiones`, { clave: invitacion.clave, certificado: invitacion.certificado });
        sala = estado === 200 ? JSON.parse(cuerpo).find((s) => s.personas.includes(nombre))?.sala : undefined;
        return sala !== undefined;
      },
      { ms: 20000, que: 'la sala en la lista del servicio' },
    );
    otro = await conectar(await pedirToken(`nombre=Lola&sala=${sala}`));
    await hasta(() => escritorio.evaluar(`document.querySelectorAll('[data-pantalla="llamada"] li.fila').length === 2`), { ms: 20000, que: 'Lola en la llamada' });

    const antes = memoria(escritorio.proceso.pid);
    const foto = FOTO;
    for (let i = 0; i < CUANTAS; i++) {
      if (i >= RAFAGA) await new Promise((r) => setTimeout(r, PAUSA));
      const escritor = await otro.localParticipant.streamBytes({ topic: 'fotos', mimeType: 'image/png', name: `f${i}.png`, totalSize: foto.length });
      for (let desde = 0; desde < foto.length; desde += MIB) await escritor.write(foto.subarray(desde, desde + MIB));
      await escritor.close();
    }
    await hasta(() => escritorio.evaluar(`document.querySelectorAll('.chat li.msg').length === ${CUANTAS}`), {
      ms: 200000,
      cada: 500,
      que: `las ${CUANTAS} fotos en la lista`,
    });
    const retiradas = await escritorio.evaluar(`document.querySelectorAll('.chat li.msg .retirada').length`);
    const guardadas = await escritorio.evaluar(`document.querySelectorAll('.chat li.msg img.foto').length`);
    // Each photo's thumbnail counts too: a few hundred kilobytes at most.
    assert.ok(guardadas >= Math.floor(PRESUPUESTO / (TAMANO + MIB)) && guardadas <= Math.floor(PRESUPUESTO / TAMANO), `${guardadas} guardadas`);
    assert.equal(retiradas, CUANTAS - guardadas);
    // The withdrawn ones are the oldest.
    const tipos = await escritorio.evaluar(`[...document.querySelectorAll('.chat li.msg')].map((li) => (li.querySelector('img.foto') ? 'foto' : 'retirada')).join(',')`);
    assert.equal(tipos, [...Array(retiradas).fill('retirada'), ...Array(guardadas).fill('foto')].join(','));

    // Give the engine a moment to let the withdrawn photos go.
    await escritorio.evaluar(`new Promise((r) => setTimeout(() => r(true), 3000))`);
    const despues = memoria(escritorio.proceso.pid);
    const enviado = CUANTAS * TAMANO;
    console.log(`memoria del host: ${Math.round(antes / MIB)} MiB antes, ${Math.round(despues / MIB)} MiB después de ${enviado / MIB} MiB en fotos (presupuesto ${PRESUPUESTO / MIB} MiB)`);
    assert.ok(despues - antes < PRESUPUESTO + 224 * MIB, `creció ${Math.round((despues - antes) / MIB)} MiB`);
    assert.ok(despues - antes < enviado, 'no guarda todo lo que le mandaron');
  });
});
