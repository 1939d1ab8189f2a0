// The chat in a real call of three (four for the hostile name): texts and images through the
// stack's LiveKit, as the people in the call see them in their chat panels. Images are real PNG
// files made by ImageMagick; the thumbnail each receiver lists is compared by its hash with the
// one the sender lists of its own copy: each page makes it from the bytes it holds.
import { before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { hasta, VOZ } from '../../tests/comun/ayudas.mjs';
import {
  abrirCanal,
  entrarEn,
  escribirEnElChat as escribir,
  esperarEstado,
  evaluar,
  imagenPng,
  llamadaDesdeSesiones,
  mensajesDelChat as mensajes,
  nombreUnico,
  oyeA,
  pegarImagen,
  suiteDeNavegador,
} from './comun.mjs';

const suite = suiteDeNavegador();
const usuario = (nombre) => suite.usuario(nombreUnico(nombre));
// Ana speaks, so that the others can hear her; Beto and Carla need no voice.
const hablaAna = async (nombre) =>
  nombre === 'Ana' ? suite.usuario(nombreUnico(nombre), { nav: await suite.conVoz(VOZ) }) : usuario(nombre);

// The hash a user's own last photo lists with (`Tú: foto <hash>`), once listed.
const huellaPropia = (u) =>
  hasta(
    async () =>
      (await mensajes(u))
        .filter((m) => m.startsWith('Tú: foto '))
        .at(-1)
        ?.slice('Tú: foto '.length) ?? false,
    {
      que: `la foto propia (${u.nombre})`,
    },
  );

const esperarMensajes = (u, cuantos, que) =>
  hasta(
    async () => {
      const lista = await mensajes(u);
      return lista.length >= cuantos ? lista : false;
    },
    { ms: 20000, que: `${que} (${u.nombre})` },
  );

const elegir = (u, nombre, bytes) =>
  u.pagina.locator('input[type="file"]').setInputFiles({ name: nombre, mimeType: 'image/png', buffer: bytes });

// Joins `u` to the channel `anfitrion` opened, from the sessions screen.
describe('the chat in a call of three', () => {
  let ana;
  let beto;
  let carla;

  before(async () => {
    [ana, beto, carla] = await llamadaDesdeSesiones(hablaAna, ['Ana', 'Beto', 'Carla']);
    for (const u of [ana, beto]) await esperarEstado(u, (e) => e.participantes.length === 3, { que: 'los tres' });
    // The server drops data for someone whose connection for receiving is not up yet (a
    // message sent in a newcomer's first moments is lost): the others hear Ana first.
    for (const u of [beto, carla]) await oyeA(u, ana.nombre);
  });

  // Each test reads only what it added to the lists.
  const desde = new Map();
  const nuevos = async (u, cuantos, que) => (await esperarMensajes(u, (desde.get(u) ?? 0) + cuantos, que)).slice(desde.get(u) ?? 0);
  const marcar = async () => {
    for (const u of [ana, beto, carla]) desde.set(u, (await mensajes(u)).length);
  };

  it('a text reaches both others under the sender\'s name, and the sender as "Tú"', { timeout: 30000 }, async () => {
    await marcar();
    await escribir(ana, '  hola a todos  ');
    assert.deepEqual(await nuevos(ana, 1, 'el propio'), ['Tú: hola a todos']);
    for (const u of [beto, carla]) assert.deepEqual(await nuevos(u, 1, 'el texto'), [`${ana.nombre}: hola a todos`]);
    assert.equal(await ana.pagina.getByRole('textbox', { name: 'Mensaje' }).inputValue(), '');
  });

  it('a picked image and a pasted one arrive as their senders show them', { timeout: 30000 }, async () => {
    await marcar();
    const elegida = imagenPng(320, 200);
    const pegada = imagenPng(200, 120);
    await elegir(beto, 'elegida.png', elegida);
    await nuevos(beto, 1, 'la foto elegida');
    await pegarImagen(carla, 'pegada.png', pegada);
    await nuevos(carla, 1, 'la foto pegada');
    const [deBeto, deCarla] = [await huellaPropia(beto), await huellaPropia(carla)];
    assert.notEqual(deBeto, deCarla);
    assert.deepEqual(await nuevos(ana, 2, 'las dos fotos'), [`${beto.nombre}: foto ${deBeto}`, `${carla.nombre}: foto ${deCarla}`]);
    assert.deepEqual(await nuevos(beto, 2, 'las dos fotos'), [`Tú: foto ${deBeto}`, `${carla.nombre}: foto ${deCarla}`]);
    // Decoded at the size the list shows them: 188 pixels high at most (190 with their border).
    assert.deepEqual(
      await evaluar(ana, () => [...document.querySelectorAll('li.msg img.foto')].slice(-2).map((i) => [i.naturalWidth, i.naturalHeight])),
      [
        [301, 188],
        [200, 120],
      ],
    );
  });

  it('a 5 MB image does not hold back a text sent right after it', { timeout: 60000 }, async () => {
    await marcar();
    const grande = imagenPng(1300, 1300, { ruido: true });
    assert.ok(grande.length > 5e6, `${grande.length} bytes`);
    await elegir(ana, 'grande.png', grande);
    await escribir(ana, 'ahí va la captura');
    await nuevos(ana, 2, 'el texto y la foto propios');
    const propia = await huellaPropia(ana);
    for (const u of [beto, carla]) {
      assert.deepEqual(await nuevos(u, 2, 'el texto y la foto'), [`${ana.nombre}: ahí va la captura`, `${ana.nombre}: foto ${propia}`]);
    }
    // Decoded at the list's size, not at its own.
    assert.deepEqual(await evaluar(beto, () => [...document.querySelectorAll('li.msg img.foto')].map((i) => i.naturalHeight).at(-1)), 188);
  });

  it('the viewer opens a photo; the photo keeps it open, the backdrop and Escape close it', { timeout: 30000 }, async () => {
    const visor = beto.pagina.locator('dialog.visor');
    const abierto = () => visor.evaluate((d) => d.open);
    await beto.pagina.locator('li.msg img.foto').first().click();
    assert.equal(await abierto(), true);
    assert.equal(await visor.getAttribute('aria-label'), 'Foto a tamaño completo');
    // The photo at its own size (320×200, well inside the window), drawn from its bytes.
    await hasta(() => visor.locator('canvas').evaluate((c) => c.width === 320 && c.height === 200), { que: 'la foto en el visor' });
    await visor.locator('canvas').click();
    assert.equal(await abierto(), true);
    await beto.pagina.mouse.click(2, 2);
    assert.equal(await abierto(), false);
    await beto.pagina.locator('li.msg img.foto').first().click();
    await beto.pagina.keyboard.press('Escape');
    assert.equal(await abierto(), false);
  });

  it('a sender who leaves in the middle of a large image delivers nothing', { timeout: 60000 }, async () => {
    await marcar();
    const grande = imagenPng(1300, 1300, { ruido: true });
    // Carla leaves the room the moment her progress line passes 20 %.
    await evaluar(carla, () => {
      const observador = new MutationObserver(() => {
        const linea = document.querySelector('p.progreso')?.textContent ?? '';
        const porcentaje = Number(/(\d+) %/.exec(linea)?.[1] ?? 0);
        if (porcentaje >= 20 && porcentaje < 100) {
          observador.disconnect();
          void window.moltrexPrueba.llamada.salir();
        }
      });
      observador.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await elegir(carla, 'a-medias.png', grande);
    for (const u of [ana, beto]) {
      await esperarEstado(u, (e) => e.participantes.length === 2, { ms: 15000, que: 'Carla fuera' });
    }
    // Time enough for whatever was on its way.
    await new Promise((r) => setTimeout(r, 3000));
    for (const u of [ana, beto]) assert.deepEqual((await mensajes(u)).slice(desde.get(u)), []);
  });
});

describe('leaving the call', () => {
  it('releases the photos: their addresses no longer give anything', { timeout: 40000 }, async () => {
    const ana = await usuario('Ana');
    await abrirCanal(ana);
    const beto = await usuario('Beto');
    await entrarEn(beto, ana.nombre, 2);
    await elegir(ana, 'propia.png', imagenPng(64, 64));
    await evaluar(
      beto,
      (datos) => window.moltrexPrueba.chat.mandarFoto(new File([new Uint8Array(datos)], 'f.png', { type: 'image/png' }), () => {}),
      [...imagenPng(48, 48)],
    );
    const direcciones = await hasta(
      () =>
        evaluar(ana, () => {
          const fotos = [...document.querySelectorAll('li.msg img.foto')].map((i) => i.src);
          return fotos.length === 2 ? fotos : false;
        }),
      { que: 'las dos fotos' },
    );
    const legibles = () =>
      evaluar(
        ana,
        (urls) =>
          Promise.all(
            urls.map((u) =>
              fetch(u).then(
                () => true,
                () => false,
              ),
            ),
          ),
        direcciones,
      );
    assert.deepEqual(await legibles(), [true, true]);
    await ana.pagina.getByRole('button', { name: 'Salir' }).click();
    await hasta(async () => (await ana.pagina.locator('[data-pantalla="sesiones"]').count()) === 1, { que: 'las sesiones' });
    assert.deepEqual(await legibles(), [false, false]);
  });
});

describe('a hostile name, text and images', () => {
  it('show as written and create no element', { timeout: 40000 }, async () => {
    const ana = await usuario('Ana');
    await abrirCanal(ana);
    const eva = await usuario('<img src=x>');
    await entrarEn(eva, ana.nombre, 2);
    const hostil = '<b>negrita</b><script>window.atacado=2</script><img src=y onerror="window.atacado=3">';
    await escribir(eva, hostil);
    assert.deepEqual(await esperarMensajes(ana, 1, 'el texto hostil'), [`${eva.nombre}: ${hostil}`]);
    assert.deepEqual(
      await evaluar(ana, () => [
        document.querySelectorAll('ol.mensajes img, ol.mensajes script, ol.mensajes b *, ol.mensajes .texto *').length,
        window.atacado ?? null,
      ]),
      [0, null],
    );

    // "Images" that carry script or markup, sent past the app's own sender (which refuses
    // them) straight through the client: the receiver judges them by their bytes, shows a
    // placeholder, and never hands them to anything.
    const falsas = [
      [
        'image/svg+xml',
        '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" onload="parent.atacado=4"><script>parent.atacado=5</script><rect width="40" height="40" fill="#e5a93c"/></svg>',
      ],
      ['image/png', '<html><body><script>parent.atacado=6</script><img src=x onerror="parent.atacado=7"></body></html>'],
    ];
    for (const [tipo, contenido] of falsas) {
      await assert.rejects(
        evaluar(eva, ([t, c]) => window.moltrexPrueba.chat.mandarFoto(new File([c], 'f', { type: t }), () => {}), [tipo, contenido]),
        /Solo se pueden mandar fotos PNG, JPEG o WebP/,
      );
      await evaluar(
        eva,
        ([t, c]) =>
          window.moltrexPrueba.llamada
            .salaEnCurso()
            .localParticipant.sendFile(new File([c], 'f', { type: t }), { topic: 'fotos' })
            .then(() => true),
        [tipo, contenido],
      );
    }
    const rechazo = `${eva.nombre}: Foto no mostrada: solo se muestran fotos PNG, JPEG o WebP.`;
    assert.deepEqual((await esperarMensajes(ana, 3, 'las dos «imágenes»')).slice(1), [rechazo, rechazo]);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(
      await evaluar(ana, () => [
        window.atacado ?? null,
        document.querySelectorAll('li.msg img, iframe, object, embed, ol.mensajes script').length,
      ]),
      [null, 0],
    );
  });
});
