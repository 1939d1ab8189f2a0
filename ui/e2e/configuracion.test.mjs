// The settings screen in Chromium with its fake devices: the product page as
// it ships, real key presses and clicks, the group's invitation pasted in
// (well-formed ones stored, malformed ones refused in Spanish and never
// stored), the fake microphone's beeps on the meter, the recording test played
// back on a chosen fake output, and a refused microphone permission.
//
//   cd ui && node --test e2e/configuracion.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as dormir } from 'node:timers/promises';
import { hasta } from '../../tests/comun/ayudas.mjs';
import {
  abrir,
  CLAVE,
  CLAVE_INVITACION,
  invitacionDePrueba,
  lanzarNavegador,
  leer,
  paginaDelProducto,
  pantalla,
  servir,
} from './configuracion-comun.mjs';

const SIN_NOMBRE = 'Escribe tu nombre para que el grupo sepa quién habla.';
const SIN_ATAJO = 'Elige un atajo para silenciarte.';
const FALTA_MODIFICADOR =
  'Una tecla sola necesita Ctrl, Alt o Shift (Ctrl+X), salvo las F (F8, menos F12). Dos teclas normales a la vez también valen: aguanta las dos y suelta.';
const RESERVADA = 'Windows reserva F12. Elige otra tecla.';
const SIN_ACCESO = 'No hay acceso al micrófono. Permítelo y vuelve a abrir la app.';
const SIN_INVITACION = 'Falta la invitación del grupo.';
const INVITACION_NO_VALIDA = 'La invitación no es válida: cópiala entera, tal como te la dieron.';

const guardado = (extra = {}) => ({
  nombre: 'Ana',
  microfonoId: 'default',
  altavozId: 'default',
  supresionRuido: true,
  // Empty, so that the page opens on the settings screen.
  atajoSilenciar: '',
  ...extra,
});

const LIMITE = { timeout: 60000 };

let sitio;
let navegador;
const abiertas = [];

async function nueva(registro, nav = navegador, invitacion = undefined) {
  const abierta = await abrir(nav, sitio.url, registro, invitacion);
  abiertas.push(abierta);
  await hasta(async () => (await pantalla(abierta.pagina)) === 'configuracion', { que: 'la pantalla de configuración' });
  return abierta;
}

const botonAtajo = (pagina) => pagina.locator('button[aria-labelledby="rotulo-atajo"]');
const campoNombre = (pagina) => pagina.getByRole('textbox', { name: 'tu nombre' });
const guardada = (pagina) => pagina.evaluate((clave) => localStorage.getItem(clave), CLAVE_INVITACION);

before(async () => {
  sitio = await servir(paginaDelProducto());
  navegador = await lanzarNavegador();
});

after(async () => {
  for (const { contexto } of abiertas) await contexto.close().catch(() => undefined);
  await navegador?.close();
  await sitio?.cerrar();
});

describe('the settings screen in Chromium', () => {
  it('takes a new user from nothing stored to the sessions screen, and opens there after a reload', LIMITE, async () => {
    const { pagina, errores } = await nueva();
    let vista = await leer(pagina);
    assert.deepEqual(vista.pendientes, [SIN_NOMBRE, SIN_ATAJO, SIN_INVITACION]);
    assert.equal(vista.atajo, 'Elegir atajo');
    assert.equal(vista.entrar, false);

    // The invitation as the scripts print it, pasted with the line's label and a stray space.
    const codigo = invitacionDePrueba();
    await pagina.locator('#invitacion').fill(`invitación: ${codigo} `);
    await campoNombre(pagina).click();
    await pagina.keyboard.type('  Eva ');
    await botonAtajo(pagina).click();
    await pagina.keyboard.down('Control');
    await pagina.keyboard.down('KeyM');
    assert.equal((await leer(pagina)).atajo, 'Ctrl + M');
    await pagina.keyboard.up('KeyM');
    await pagina.keyboard.up('Control');

    vista = await leer(pagina);
    assert.deepEqual(
      [vista.atajo, vista.capturando, vista.pendientes, vista.entrar, vista.nombre, vista.avisoDeInvitacion],
      ['Ctrl + M', false, [], true, '  Eva ', null],
    );
    // Nothing is stored before "Entrar".
    assert.equal(await guardada(pagina), null);
    await pagina.getByRole('button', { name: 'Entrar' }).click();
    await hasta(async () => (await pantalla(pagina)) === 'sesiones', { que: 'la pantalla de sesiones' });
    const almacenado = await pagina.evaluate((clave) => localStorage.getItem(clave), CLAVE);
    assert.equal(
      almacenado,
      '{"nombre":"Eva","microfonoId":"default","altavozId":"default","supresionRuido":true,"atajoSilenciar":"Control+KeyM"}',
    );
    // The code alone, without the label or the space.
    assert.equal(await guardada(pagina), codigo);

    await pagina.reload();
    await hasta(async () => (await pantalla(pagina)) === 'sesiones', { que: 'la pantalla de sesiones tras recargar' });
    assert.deepEqual(errores, []);
  });

  it('judges real key presses as the shortcut rules say, and lets none reach the name field', LIMITE, async () => {
    const { pagina, contexto } = await nueva(guardado());
    const teclado = pagina.keyboard;
    const campo = campoNombre(pagina);
    const estado = async () => {
      const v = await leer(pagina);
      return [v.atajo, v.capturando, v.mensaje];
    };

    await botonAtajo(pagina).click();
    // The keys go to the name field from here on, or would.
    await campo.focus();
    await teclado.press('KeyM');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);
    await teclado.press('F8');
    assert.deepEqual(await estado(), ['F8', false, null]);

    await botonAtajo(pagina).click();
    await campo.focus();
    await teclado.press('Control');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, null]);

    await teclado.down('Control');
    await teclado.press('F12');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, RESERVADA]);
    await teclado.press('KeyK');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);
    await teclado.up('Control');

    // Escape cancels nothing: it is judged like any key.
    await teclado.press('Escape');
    assert.deepEqual(await estado(), ['Aguanta las teclas y suelta…', true, FALTA_MODIFICADOR]);

    // A click stops the capture and keeps both the shortcut and the message.
    await botonAtajo(pagina).click();
    assert.deepEqual(await estado(), ['F8', false, FALTA_MODIFICADOR]);
    assert.equal(await campo.inputValue(), 'Ana');

    // Once stopped, keys reach the field again.
    await campo.focus();
    await teclado.press('End');
    await teclado.type('x');
    assert.equal(await campo.inputValue(), 'Anax');

    // Another window taking the focus ends the capture. Focus is only emulated
    // for test pages unless told otherwise.
    await botonAtajo(pagina).click();
    await teclado.down('Control');
    await (await contexto.newCDPSession(pagina)).send('Emulation.setFocusEmulationEnabled', { enabled: false });
    const otra = await contexto.newPage();
    await otra.bringToFront();
    await hasta(async () => !(await leer(pagina)).capturando, { que: 'el final de la captura sin foco' });
    assert.deepEqual(await estado(), ['F8', false, null]);
    await otra.close();
  });

  it(
    'lights the meter on the beeps of the fake microphone, after putting "default" in place of a stored one that is gone',
    LIMITE,
    async () => {
      const { pagina } = await nueva(guardado({ microfonoId: 'microfono-que-ya-no-esta' }));
      await hasta(async () => (await leer(pagina)).microfono.desactivado === false, { que: 'la lista de micrófonos' });
      assert.equal((await leer(pagina)).microfono.valor, 'default');

      // The meter on the stored id, the listing's permission, then the meter again on "default".
      const medidores = (c) => c.filter(({ audio }) => audio !== true);
      const capturas = await hasta(
        async () => {
          const c = await pagina.evaluate(() => window.__capturas());
          return medidores(c).length === 2 && c;
        },
        { que: 'el medidor de nuevo en marcha' },
      );
      assert.deepEqual(
        medidores(capturas).map(({ audio, viva }) => [audio.deviceId, viva]),
        [
          ['microfono-que-ya-no-esta', false],
          ['default', true],
        ],
      );

      // The fake microphone beeps a few times a second and is silent between.
      const encendidos = [];
      const fin = Date.now() + 2500;
      while (Date.now() < fin) {
        encendidos.push((await leer(pagina)).encendidos);
        await dormir(30);
      }
      assert.ok(Math.max(...encendidos) >= 4, `encendidos: ${encendidos}`);
      assert.ok(encendidos.slice(encendidos.indexOf(Math.max(...encendidos))).includes(0), `encendidos: ${encendidos}`);
    },
  );

  it('counts the recording down, plays it back on the chosen output, and tries the output with a tone', LIMITE, async () => {
    const { pagina } = await nueva(guardado());
    await hasta(async () => (await leer(pagina)).altavoz.desactivado === false, { que: 'la lista de salidas' });
    const [id] = (await leer(pagina)).altavoz.opciones.find(([, nombre]) => nombre === 'Fake Audio Output 1') ?? [];
    assert.ok(id);
    await pagina.locator('#altavoz').selectOption(id);

    await pagina.locator('button.escucharte').click();
    const vistos = [];
    await hasta(
      async () => {
        const { escucharte } = await leer(pagina);
        if (vistos.at(-1) !== escucharte) vistos.push(escucharte);
        return vistos.length > 1 && escucharte === 'Escucharte';
      },
      { ms: 20000, cada: 40, que: 'el final de la prueba' },
    );
    assert.deepEqual(
      vistos.filter((t) => t !== 'Grabando… 0'),
      ['Grabando… 4', 'Grabando… 3', 'Grabando… 2', 'Grabando… 1', 'Escuchando…', 'Escucharte'],
    );
    const capturas = await pagina.evaluate(() => window.__capturas());
    assert.deepEqual(capturas.at(-1), {
      audio: { deviceId: 'default', echoCancellation: true, noiseSuppression: true, autoGainControl: false, voiceIsolation: false },
      viva: false,
    });
    assert.deepEqual(await pagina.evaluate(() => window.__registro.reproducciones), [{ salida: id, fin: true, error: null }]);

    await pagina.getByRole('button', { name: 'Probar' }).click();
    assert.equal((await leer(pagina)).probar, 'Sonando…');
    await hasta(async () => (await leer(pagina)).probar === 'Probar', { que: 'el final del tono' });
    assert.deepEqual((await pagina.evaluate(() => window.__registro.reproducciones)).at(-1), { salida: id, fin: true, error: null });
    assert.equal((await leer(pagina)).aviso, null);
  });
});

describe("the group's invitation pasted into the settings", () => {
  // Each malformed in one way: the rest of it well-formed.
  const pin = 'slz1iogQxnAngUhNwsSgmDW7-B0LhSbR2V3vAKrk9XA';
  const clave = 'CX4WvyT3UAf8XhTkNPRYx-eyfFWknaa1OKkA8F4e2xw';
  const MALAS = [
    ['the key left out', `moltrex1/127.0.0.1/${pin}`],
    ['another version', `moltrex2/127.0.0.1/${pin}/${clave}`],
    ['an address with a leading zero', `moltrex1/127.0.0.01/${pin}/${clave}`],
    ['a name in capitals', `moltrex1/Grupo.Example/${pin}/${clave}`],
    ['a port in the host', `moltrex1/127.0.0.1:7890/${pin}/${clave}`],
    ['an IPv6 address without brackets', `moltrex1/::1/${pin}/${clave}`],
    ['a pin one character short', `moltrex1/127.0.0.1/${pin.slice(1)}/${clave}`],
    ['a key in standard base64', `moltrex1/127.0.0.1/${pin}/${clave.slice(0, 42)}+`],
    ['a space inside', `moltrex1/127.0.0.1/${pin}/ ${clave}`],
    ["the server's address alone", 'https://127.0.0.1:7890'],
  ];

  it('a malformed one: the sentence under the field, "Entrar" closed, and nothing stored, not even over a stored one', LIMITE, async () => {
    const anterior = invitacionDePrueba();
    // Once with nothing stored, once with an invitation stored before (the field shows it);
    // the shortcut chosen, so that only the invitation stands in the way.
    for (const almacenada of [undefined, anterior]) {
      const { pagina } = await nueva(guardado(), navegador, almacenada);
      assert.equal((await leer(pagina)).invitacion, almacenada ?? '');
      await botonAtajo(pagina).click();
      await pagina.keyboard.press('F8');
      for (const [caso, codigo] of MALAS) {
        await pagina.locator('#invitacion').fill(codigo);
        const vista = await leer(pagina);
        assert.deepEqual(
          [vista.invitacion, vista.avisoDeInvitacion, vista.pendientes, vista.entrar],
          [codigo, INVITACION_NO_VALIDA, [SIN_INVITACION], false],
          caso,
        );
        // Enter in the field and a click on the closed button change nothing.
        await pagina.locator('#invitacion').press('Enter');
        await pagina.getByRole('button', { name: 'Entrar' }).click({ force: true });
        assert.equal(await pantalla(pagina), 'configuracion', caso);
        assert.equal(await guardada(pagina), almacenada ?? null, caso);
      }
      // Emptied, the field asks for an invitation without calling it malformed.
      await pagina.locator('#invitacion').fill('');
      const vacia = await leer(pagina);
      assert.deepEqual([vacia.avisoDeInvitacion, vacia.pendientes, vacia.entrar], [null, [SIN_INVITACION], false]);
    }
  });
});

describe('the settings screen with the microphone refused', () => {
  let sinPermiso;
  before(async () => {
    sinPermiso = await lanzarNavegador({ permiso: false });
  });
  after(async () => sinPermiso?.close());

  it('shows the notice and keeps both selects searching, while the rest still works', LIMITE, async () => {
    const { pagina } = await nueva(guardado({ microfonoId: 'mic-guardado' }), sinPermiso);
    await hasta(async () => (await leer(pagina)).aviso === SIN_ACCESO, { que: 'el aviso' });
    const vista = await leer(pagina);
    assert.deepEqual(vista.microfono, { valor: '', desactivado: true, opciones: [['default', 'buscando micrófonos…']] });
    assert.deepEqual(vista.altavoz, { valor: 'default', desactivado: true, opciones: [['default', 'buscando audífonos…']] });
    assert.equal(vista.encendidos, 0);

    await botonAtajo(pagina).click();
    await pagina.keyboard.press('F9');
    await pagina.locator('#invitacion').fill(invitacionDePrueba());
    await pagina.getByRole('button', { name: 'Entrar' }).click();
    await hasta(async () => (await pantalla(pagina)) === 'sesiones', { que: 'la pantalla de sesiones' });
    const almacenado = JSON.parse(await pagina.evaluate((clave) => localStorage.getItem(clave), CLAVE));
    assert.deepEqual([almacenado.microfonoId, almacenado.atajoSilenciar], ['mic-guardado', 'F9']);
  });
});
