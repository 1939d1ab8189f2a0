// The group's server as the desktop host reaches it: through the host's gateway and the TLS
// front of the local stack, with the certificate pinned by the invitation. The right pin lists
// the channels and carries a call; a front on the invitation's address with another key, whose
// certificate an authority the user's store trusts has signed, gets no request, and the user
// reads why; the settings screen stores a new invitation only when it is one, the page comes
// back under the new server's policy, and a new pin for the same address holds at once.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { setTimeout as esperar } from 'node:timers/promises';
import { join } from 'node:path';
import { configuracion } from '../../ui/e2e/comun.mjs';
import { asegurarPila, hasta } from '../comun/ayudas.mjs';
import {
  certificadoDeUnaAutoridad,
  confiarEnAutoridad,
  invitacionDeLaPila,
  lanzarFrente,
  pedirConClave,
} from '../comun/frente.mjs';
import { DISPOSITIVOS_FALSOS, Escritorio, ServidorX } from './entorno.mjs';

const NO_COINCIDE = 'El servidor no es el de tu grupo: su certificado no coincide con la invitación.';
// An address of loopback that the stack does not use, for the front in the middle.
const EN_MEDIO = '127.0.0.7';

// The settings record in place and the page loaded again: it opens on the channels screen.
async function aSesiones(escritorio, nombre) {
  const registro = JSON.stringify(JSON.stringify(configuracion(nombre)));
  await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); location.reload(); true`);
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), {
    ms: 20000,
    que: 'la pantalla de canales',
  });
}

const aviso = (escritorio) =>
  escritorio.evaluar(`document.querySelector('[data-pantalla="sesiones"] .aviso')?.textContent ?? ''`);

const archivoDeInvitacion = (escritorio) => join(escritorio.datos, 'com.dorvel.moltrex', 'invitacion');

describe('el servidor del grupo desde la app de escritorio', () => {
  let servidorX;
  let invitacion;
  const abiertos = [];

  async function arrancar(entorno = {}) {
    const escritorio = await Escritorio.arrancar(servidorX, { entorno: { ...DISPOSITIVOS_FALSOS, ...entorno } });
    abiertos.push(escritorio);
    return escritorio;
  }

  before(async () => {
    asegurarPila();
    invitacion = invitacionDeLaPila();
    servidorX = await ServidorX.abrir();
  });
  after(async () => {
    for (const escritorio of abiertos) await escritorio.cerrar();
    await servidorX?.cerrar();
  });

  test('con el certificado de la invitación la lista carga y la llamada se abre', { timeout: 90000 }, async () => {
    const escritorio = await arrancar({ MOLTREX_INVITACION: invitacion.codigo });
    const nombre = `Pin${process.pid % 1000}`;
    await aSesiones(escritorio, nombre);
    await hasta(() => escritorio.evaluar(`!document.querySelector('.canales .vacio')?.textContent.includes('Buscando')`), {
      que: 'la primera lista de canales',
    });
    assert.equal(await aviso(escritorio), '');

    // The channel opens over wss:// through the same front.
    await escritorio.evaluar(
      `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
    );
    await hasta(
      async () =>
        (await escritorio.evaluar(`!!document.querySelector('[data-pantalla="llamada"]')`)) || (await aviso(escritorio)),
      { ms: 30000, que: 'la pantalla de la llamada' },
    );
    assert.equal(await aviso(escritorio), '');
    await hasta(
      async () => {
        const { estado, cuerpo } = await pedirConClave(`${invitacion.servicio}/sesiones`, {
          clave: invitacion.clave,
          certificado: invitacion.certificado,
        });
        return estado === 200 && JSON.parse(cuerpo).some((s) => s.personas.includes(nombre));
      },
      { ms: 20000, que: `${nombre} en la lista del servicio` },
    );
    assert.doesNotMatch(escritorio.salida, /certificado rechazado/);
  });

  test('un frente con otro certificado en la dirección de la invitación no recibe nada', { timeout: 90000 }, async () => {
    // The invitation names EN_MEDIO with the stack's own pin; whoever answers there has another
    // key, in a certificate that an authority trusted by the user's own store has signed.
    const casa = mkdtempSync(join(tmpdir(), 'moltrex-casa-'));
    const dado = certificadoDeUnaAutoridad(EN_MEDIO, casa);
    confiarEnAutoridad(casa, dado.autoridad);
    const enMedio = await lanzarFrente({
      direccion: EN_MEDIO,
      livekit: '127.0.0.1:7780',
      servicio: '127.0.0.1:7790',
      certificado: dado,
    });
    try {
      const falsa = `moltrex1/${EN_MEDIO}/${invitacion.pin}/${invitacion.clave}`;
      const escritorio = await arrancar({ MOLTREX_INVITACION: falsa, HOME: casa });
      await aSesiones(escritorio, 'Eva');
      await hasta(async () => (await aviso(escritorio)).includes(NO_COINCIDE), {
        ms: 15000,
        que: 'el aviso del certificado que no coincide',
      });
      assert.equal(await aviso(escritorio), `Sin contacto con el servidor: ${NO_COINCIDE}`);

      // Nor does a channel open through it: the token request is refused the same way.
      await escritorio.evaluar(
        `[...document.querySelectorAll('[data-pantalla="sesiones"] button')].find((b) => b.textContent.includes('Abrir un canal')).click(); true`,
      );
      await hasta(async () => (await aviso(escritorio)).startsWith('No se pudo entrar: '), { que: 'el aviso al entrar' });
      assert.equal(await aviso(escritorio), `No se pudo entrar: ${NO_COINCIDE}`);
      // The media server's side through the gateway is refused too, before the server speaks;
      // and the page cannot go there by itself.
      const socket = (destino) =>
        escritorio.evaluar(`(async () => {
          const pasarela = (await window.__moltrex.invocar('pasarela_al_servidor', {})).direccion;
          const destino = ${JSON.stringify(destino)}.replace('PASARELA', pasarela.replace(/^http/, 'ws'));
          return await new Promise((resolver) => {
            const s = new WebSocket(destino);
            s.onopen = () => resolver('abierto');
            s.onerror = () => resolver('error');
          });
        })()`);
      assert.equal(await socket('PASARELA/l/rtc'), 'error');
      assert.equal(await socket(`wss://${EN_MEDIO}:7880/rtc`), 'error');

      // No request got past the TLS handshake: the front logged none, for either server.
      for (const archivo of readdirSync(enMedio.dir).filter((nombre) => nombre.endsWith('.log'))) {
        const texto = readFileSync(join(enMedio.dir, archivo), 'utf8');
        assert.doesNotMatch(texto, /GET |OPTIONS /, `${archivo}:\n${texto}`);
      }
      assert.match(escritorio.salida, /certificado rechazado \(https:\/\/127\.0\.0\.7:7890\)/);
      assert.match(escritorio.salida, /certificado rechazado \(wss:\/\/127\.0\.0\.7:7880\)/);
    } finally {
      await enMedio.parar();
      rmSync(casa, { recursive: true, force: true });
    }
  });

  test('la invitación se pega en la configuración: una mala no se guarda, una buena trae la lista', { timeout: 90000 }, async () => {
    const escritorio = await arrancar();
    const registro = JSON.stringify(JSON.stringify(configuracion('Lía')));
    await escritorio.evaluar(`localStorage.setItem('moltrex.configuracion', ${registro}); location.reload(); true`);
    const enConfiguracion = () => escritorio.evaluar(`!!document.querySelector('[data-pantalla="configuracion"] #invitacion')`);
    await hasta(enConfiguracion, { que: 'la configuración, que pide la invitación' });
    const pendientes = () => escritorio.evaluar(`[...document.querySelectorAll('.pendientes li')].map((li) => li.textContent)`);
    assert.deepEqual(await pendientes(), ['Falta la invitación del grupo.']);
    const entrar = `[...document.querySelectorAll('[data-pantalla="configuracion"] button')].find((b) => /Entrar|Guardando/.test(b.textContent))`;

    // Typed with real keys, with one character of the key missing.
    servidorX.xdotool('windowactivate', '--sync', escritorio.ventana());
    await escritorio.clic('#invitacion');
    await escritorio.teclas('type', '--delay', '2', invitacion.codigo.slice(0, -1));
    await hasta(
      async () => (await escritorio.evaluar(`document.querySelector('#invitacion + .aviso')?.textContent ?? ''`)) !== '',
      { que: 'el aviso de la invitación mala' },
    );
    assert.equal(
      await escritorio.evaluar(`document.querySelector('#invitacion + .aviso').textContent`),
      'La invitación no es válida: cópiala entera, tal como te la dieron.',
    );
    assert.equal(await escritorio.evaluar(`${entrar}.disabled`), true);
    await escritorio.evaluar(`${entrar}.click(); true`);
    await esperar(300);
    assert.equal(existsSync(archivoDeInvitacion(escritorio)), false, 'nada guardado');
    assert.equal(await enConfiguracion(), true);

    // The last character completes it: stored, and the page comes back under the new policy.
    await escritorio.teclas('type', invitacion.codigo.slice(-1));
    await hasta(async () => (await pendientes()).length === 0, { que: 'la configuración completa' });
    await escritorio.evaluar('window.documentoViejo = true');
    await escritorio.clic('[data-pantalla="configuracion"] button.principal');
    await hasta(
      async () => {
        try {
          return (await escritorio.evaluarTrasCaida(`!window.documentoViejo && !!document.querySelector('[data-pantalla="sesiones"]')`, 3000)) === true;
        } catch {
          return false;
        }
      },
      { ms: 20000, que: 'la pantalla de canales en un documento nuevo' },
    );
    const politica = await escritorio.evaluar(`document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`);
    // The host's gateway to the group's server, after its own socket of a desktop share's frames;
    // nothing of the server itself.
    assert.match(politica, /connect-src 'self' ws:\/\/127\.0\.0\.1:\d+ http:\/\/127\.0\.0\.1:(\d+) ws:\/\/127\.0\.0\.1:\1;/);
    await hasta(() => escritorio.evaluar(`!document.querySelector('.canales .vacio')?.textContent.includes('Buscando')`), {
      que: 'la lista de canales',
    });
    assert.equal(await aviso(escritorio), '');
    assert.equal(readFileSync(archivoDeInvitacion(escritorio), 'utf8').trim(), invitacion.codigo);
    assert.equal(statSync(archivoDeInvitacion(escritorio)).mode & 0o777, 0o600);

    // A new invitation for the same address with another pin holds at once: the server the app
    // was just talking to is refused, nothing of the previous one lingers.
    const otroPin = `${invitacion.pin.slice(0, -1)}${invitacion.pin.endsWith('A') ? 'B' : 'A'}`;
    const nueva = `moltrex1/${invitacion.host}/${otroPin}/${invitacion.clave}`;
    await escritorio.evaluar(`window.__moltrex.invocar('guardar_invitacion', { codigo: ${JSON.stringify(nueva)} }).then(() => true)`);
    await hasta(
      async () => {
        try {
          return (await escritorio.evaluarTrasCaida(`document.querySelector('[data-pantalla="sesiones"] .aviso')?.textContent ?? ''`, 3000)).includes(NO_COINCIDE);
        } catch {
          return false;
        }
      },
      { ms: 20000, que: 'el aviso del certificado bajo la invitación nueva' },
    );
    assert.match(escritorio.salida, /certificado rechazado \(https:\/\/127\.0\.0\.1:7890\)/);
  });
});
