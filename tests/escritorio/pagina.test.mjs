// The page as the host serves it: paths, content types, the policy in force, the bridge,
// capture permission, autoplay and zoom.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { setTimeout as esperar } from 'node:timers/promises';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { hasta } from '../comun/ayudas.mjs';
import { certificadoNuevo, pinDe } from '../comun/frente.mjs';
import { DISPOSITIVOS_FALSOS, ejecutable, Escritorio, ServidorX } from './entorno.mjs';

// The group's server of this suite's invitation: an address of loopback no stack uses.
const GRUPO = '127.0.0.9';

// A tiny https server with the given certificate (or plain http without one) that answers anyone
// and remembers whether it was asked; null when its port is taken.
function servidorDePrueba(host, puerto, certificado) {
  const servidor = { peticiones: 0 };
  const responder = (peticion, respuesta) => {
    servidor.peticiones++;
    respuesta.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    respuesta.end(`hola desde ${host}:${puerto}`);
  };
  servidor.http = certificado
    ? createHttpsServer({ cert: readFileSync(certificado.archivoCertificado), key: readFileSync(certificado.archivoClave) }, responder)
    : createServer(responder);
  return new Promise((resolver) => {
    servidor.http.once('error', () => resolver(null));
    servidor.http.listen(puerto, host, () => {
      servidor.url = `${certificado ? 'https' : 'http'}://${host}:${servidor.http.address().port}/`;
      resolver(servidor);
    });
  });
}

describe('la página servida por la app de escritorio', () => {
  let servidorX;
  let escritorio;
  const servidores = [];
  // The executable alone in an empty folder: it needs no file beside it.
  const solo = mkdtempSync(join(tmpdir(), 'moltrex-solo-'));
  const certificado = certificadoNuevo(GRUPO, solo);
  const clave = 'AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_aBcDe';
  before(async () => {
    copyFileSync(ejecutable, join(solo, 'moltrex'));
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX, {
      binario: join(solo, 'moltrex'),
      entorno: {
        ...DISPOSITIVOS_FALSOS,
        MOLTREX_INVITACION: `moltrex1/${GRUPO}/${pinDe(certificado.certificado)}/${clave}`,
      },
    });
  });
  after(async () => {
    // Free the ports before the next suite needs them.
    await Promise.all(
      servidores.filter(Boolean).map(
        (s) =>
          new Promise((resolver) => {
            s.http.close(() => resolver());
            s.http.closeAllConnections();
          }),
      ),
    );
    await escritorio?.cerrar();
    await servidorX?.cerrar();
    rmSync(solo, { recursive: true, force: true });
  });

  test('toda ruta sin archivo da la página con su política; la hoja sale como text/css', { timeout: 60000 }, async () => {
    // fetch() is not offered for custom schemes by this web view; XMLHttpRequest is.
    const resultados = await escritorio.evaluar(`(async () => {
      const pedir = (ruta) => new Promise((resolver, rechazar) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', ruta);
        xhr.onload = () => resolver({ tipo: xhr.getResponseHeader('content-type'), texto: xhr.responseText });
        xhr.onerror = () => rechazar(new Error('falló ' + ruta));
        xhr.send();
      });
      const salida = {};
      for (const ruta of ['/', '/sesiones', '/x/y/', '/index', '/index.html']) {
        const { tipo, texto } = await pedir(ruta);
        salida[ruta] = { tipo, pagina: texto.includes('<div id="app"></div>'),
          politica: /<head>\\s*<meta http-equiv="Content-Security-Policy"/.test(texto) };
      }
      const hoja = document.querySelector('link[rel=stylesheet]').getAttribute('href');
      const { tipo, texto } = await pedir(hoja);
      salida.hoja = { tipo, politica: texto.includes('Content-Security-Policy') };
      return salida;
    })()`);
    for (const ruta of ['/', '/sesiones', '/x/y/', '/index', '/index.html']) {
      assert.deepEqual(resultados[ruta], { tipo: 'text/html', pagina: true, politica: true }, ruta);
    }
    assert.deepEqual(resultados.hoja, { tipo: 'text/css', politica: false });
  });

  test('la página habla con el servidor del grupo solo por la pasarela del anfitrión', { timeout: 60000 }, async () => {
    const permitido = await servidorDePrueba(GRUPO, 7890, certificado);
    // Any port but the service's and the media server's is outside the policy; so is another
    // host on the service's port, and the group's own server in clear.
    const otroPuerto = await servidorDePrueba(GRUPO, 0, certificado);
    const otroHost = (await servidorDePrueba('127.0.0.2', 7890, certificado)) ?? (await servidorDePrueba('127.0.0.2', 0, certificado));
    const enClaro = await servidorDePrueba(GRUPO, 0);
    servidores.push(permitido, otroPuerto, otroHost, enClaro);
    assert.ok(permitido && otroPuerto && otroHost && enClaro, 'los servidores de prueba arrancan');
    const pasarela = await escritorio.evaluar(`window.__moltrex.invocar('pasarela_al_servidor', {}).then((r) => r.direccion)`);
    assert.match(pasarela, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}$/);

    const intento = (url) =>
      escritorio.evaluar(`(async () => {
        const violaciones = [];
        const apuntar = (e) => violaciones.push(e.violatedDirective);
        document.addEventListener('securitypolicyviolation', apuntar);
        try {
          const r = await fetch(${JSON.stringify(url)});
          return { ok: r.ok, violaciones };
        } catch (error) {
          await new Promise((r) => setTimeout(r, 100));
          return { ok: false, violaciones };
        } finally {
          document.removeEventListener('securitypolicyviolation', apuntar);
        }
      })()`);

    // Through the gateway, the invitation's pin lets its server's answer through.
    assert.deepEqual(await intento(`${pasarela}/s/sesiones`), { ok: true, violaciones: [] });
    assert.equal(permitido.peticiones, 1);
    // A request too long for the gateway gets its refusal in words the page can read.
    const larga = await escritorio.evaluar(`fetch(${JSON.stringify(pasarela)} + '/s/token?nombre=' + 'a'.repeat(20000))
      .then(async (r) => ({ estado: r.status, texto: await r.text() }), (e) => ({ error: e.message }))`);
    assert.deepEqual(larga, { estado: 431, texto: 'La petición es demasiado larga: prueba con un nombre más corto.' });
    assert.equal(permitido.peticiones, 1);
    // The gateway's port with another secret, or none, reaches nobody.
    const otroSecreto = pasarela.replace(/[0-9a-f]{64}$/, 'f'.repeat(64));
    for (const url of [`${otroSecreto}/s/sesiones`, `${pasarela.replace(/\/[0-9a-f]{64}$/, '')}/s/sesiones`]) {
      assert.deepEqual(await intento(url), { ok: false, violaciones: [] }, url);
    }
    // The group's server itself is outside the policy: only the gateway, which checks its key,
    // talks to it.
    for (const url of [`https://${GRUPO}:7890/sesiones`, otroPuerto.url, otroHost.url, enClaro.url, `http://${GRUPO}:7890/`]) {
      const resultado = await intento(url);
      assert.equal(resultado.ok, false, url);
      assert.deepEqual(resultado.violaciones, ['connect-src'], url);
    }
    for (const servidor of [otroPuerto, otroHost, enClaro]) assert.equal(servidor.peticiones, 0, servidor.url);
    assert.equal(permitido.peticiones, 1);
    // The bridge travels over the web channel: no scheme or loopback name of its own is open
    // (any *.localhost name reaches this machine's port 80).
    for (const url of ['http://ipc.localhost/', 'ipc://localhost/orden']) {
      assert.deepEqual((await intento(url)).violaciones, ['connect-src'], url);
    }
    // A WebSocket to the gateway is admitted; to the media server itself, over TLS or not, it is not.
    const sockets = await escritorio.evaluar(`(async () => {
      const violaciones = [];
      document.addEventListener('securitypolicyviolation', (e) => violaciones.push(e.blockedURI));
      const pasarela = ${JSON.stringify(pasarela)}.replace(/^http/, 'ws');
      for (const url of [pasarela + '/l/rtc', 'wss://${GRUPO}:7880/', 'ws://${GRUPO}:7880/', 'wss://${GRUPO}:7881/']) {
        try { new WebSocket(url).close(); } catch (e) { violaciones.push('lanzó ' + url); }
      }
      await new Promise((r) => setTimeout(r, 200));
      return violaciones.sort();
    })()`);
    assert.equal(sockets.length, 3, JSON.stringify(sockets));
    assert.ok(sockets.every((url) => url.includes('127.0.0.9')), JSON.stringify(sockets));
  });

  test('el puente está antes que la página y rechaza lo que no es suyo', { timeout: 60000 }, async () => {
    const puente = await escritorio.evaluar(`(async () => {
      const p = window.__moltrex;
      const error = async (promesa) => promesa.then(() => 'resolvió', (e) => e.message);
      return {
        tipo: typeof p,
        congelado: Object.isFrozen(p),
        desconocida: await error(p.invocar('desconocida', {})),
        ventana: await error(p.invocar('window|close', {})),
        atajo: await error(p.registrarAtajos(['KeyA+KeyB'], () => {})),
        argumentos: await error(p.invocar('vigilar_teclas', { teclas: '65' })),
      };
    })()`);
    assert.equal(puente.tipo, 'object');
    assert.equal(puente.congelado, true);
    assert.equal(puente.desconocida, 'Orden no permitida: desconocida');
    assert.equal(puente.ventana, 'Orden no permitida: window|close');
    assert.match(puente.atajo, /no se puede registrar/);
    assert.match(puente.argumentos, /vigilar_teclas/);
  });

  test('la página no sale de su origen ni abre otras ventanas', { timeout: 60000 }, async () => {
    await escritorio.evaluar('window.sigo = true');
    const paginas = async () =>
      (await (await fetch(`http://127.0.0.1:${escritorio.puerto}/json`)).json()).filter((p) => p.type === 'page');
    await escritorio.evaluar(`window.open("https://${GRUPO}:7890/"); window.open("/index.html"); true`);
    await esperar(700);
    assert.equal((await paginas()).length, 1);
    await escritorio.evaluar(`location.href = "https://${GRUPO}:7890/"; true`);
    await esperar(700);
    assert.equal(await escritorio.evaluar('location.origin + "|" + window.sigo'), 'moltrex://localhost|true');
  });

  test('el micrófono se concede a la aplicación y el sonido suena sin gesto previo', { timeout: 60000 }, async () => {
    const resultado = await escritorio.evaluar(`(async () => {
      const flujo = await navigator.mediaDevices.getUserMedia({ audio: true });
      const pistas = flujo.getAudioTracks().length;
      flujo.getTracks().forEach((t) => t.stop());
      // 0.1 s of silence as a WAV clip, played at once.
      const muestras = 800, datos = new DataView(new ArrayBuffer(44 + muestras * 2));
      const texto = (o, s) => [...s].forEach((c, i) => datos.setUint8(o + i, c.charCodeAt(0)));
      texto(0, 'RIFF'); datos.setUint32(4, 36 + muestras * 2, true); texto(8, 'WAVEfmt ');
      datos.setUint32(16, 16, true); datos.setUint16(20, 1, true); datos.setUint16(22, 1, true);
      datos.setUint32(24, 8000, true); datos.setUint32(28, 16000, true); datos.setUint16(32, 2, true);
      datos.setUint16(34, 16, true); texto(36, 'data'); datos.setUint32(40, muestras * 2, true);
      const url = URL.createObjectURL(new Blob([datos.buffer], { type: 'audio/wav' }));
      const audio = new Audio(url);
      let suena;
      try { await audio.play(); suena = true; } catch (e) { suena = e.name; }
      URL.revokeObjectURL(url);
      return { pistas, suena };
    })()`);
    assert.deepEqual(resultado, { pistas: 1, suena: true });
  });

  test('Control con la rueda o con más y menos no cambia el tamaño del documento', { timeout: 60000 }, async () => {
    const escala = () => escritorio.evaluar('window.devicePixelRatio');
    assert.equal(await escala(), 1);
    const ventana = escritorio.ventana();
    servidorX.xdotool('windowactivate', '--sync', ventana);
    servidorX.xdotool('mousemove', '--window', ventana, '240', '360');
    servidorX.xdotool('keydown', 'ctrl', 'click', '--repeat', '3', '4', 'keyup', 'ctrl');
    servidorX.xdotool('key', 'ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+minus');
    await esperar(500);
    assert.equal(await escala(), 1);
    // That the wheel alone still reaches the page is checked on the input filter itself.
  });
});

// The engine is an old Chromium: the host keeps it to the page's own documents and connections
// on its own, whatever the page's policy lets through. DevTools switches the policy off here, so
// what is refused is refused by the host.
describe('lo que la app de escritorio no deja hacer a la página, ni sin su política', () => {
  let servidorX;
  let escritorio;
  let remoto;
  const casa = mkdtempSync(join(tmpdir(), 'moltrex-casa-'));
  // A 1×1 PNG on disk, for file: URLs.
  const imagen = join(casa, 'punto.png');
  before(async () => {
    writeFileSync(
      imagen,
      Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64'),
    );
    remoto = await servidorDePrueba('127.0.0.1', 0);
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX, { entorno: { HOME: casa } });
  });
  after(async () => {
    await new Promise((resolver) => {
      remoto?.http.close(() => resolver());
      remoto?.http.closeAllConnections();
    });
    await escritorio?.cerrar();
    await servidorX?.cerrar();
    rmSync(casa, { recursive: true, force: true });
  });

  // Loads an element and says whether it loaded.
  const cargar = (etiqueta, url) =>
    escritorio.ejecutar(
      async ({ etiqueta, url }) => {
        const elemento = document.createElement(etiqueta);
        const resultado = new Promise((resolver) => {
          elemento.onload = () => resolver('cargó');
          elemento.onerror = () => resolver('falló');
          setTimeout(() => resolver('nada'), 1500);
        });
        elemento.src = url;
        document.body.append(elemento);
        const r = await resultado;
        if (etiqueta !== 'iframe') return r;
        // A refused frame stays on an empty document of the page's own.
        let dentro;
        try {
          dentro = elemento.contentWindow.location.href;
        } catch {
          dentro = 'ajeno';
        }
        elemento.remove();
        return dentro;
      },
      { etiqueta, url },
    );

  test('con la política apagada: nada remoto ni de archivo, ni navegación ni descarga', { timeout: 90000 }, async () => {
    await escritorio.devtools.enviar('Page.setBypassCSP', { enabled: true });
    await escritorio.evaluar('location.reload(); true');
    await hasta(() => escritorio.evaluar('document.readyState === "complete" && !!window.__moltrex && !window.recargado'), {
      que: 'la página sin política',
    });
    await escritorio.evaluar('window.recargado = true');

    // Every attempt, with what reached the outside server meanwhile.
    const archivo = `file://${imagen}`;
    const intentos = {};
    const intentar = async (nombre, hacer) => {
      const antes = remoto.peticiones;
      const resultado = await hacer();
      intentos[nombre] = { resultado, peticiones: remoto.peticiones - antes };
    };
    const quedarse = (salir) => async () => {
      await escritorio.evaluar(`${salir}; true`);
      await esperar(500);
      return escritorio.evaluar('location.href + " " + window.recargado');
    };
    await intentar('fetch', () => escritorio.evaluar(`fetch(${JSON.stringify(remoto.url)}).then(() => 'respondió', () => 'falló')`));
    await intentar('imagen remota', () => cargar('img', `${remoto.url}punto.png`));
    await intentar('imagen de archivo', () => cargar('img', archivo));
    await intentar('marco remoto', () => cargar('iframe', remoto.url));
    await intentar('marco de archivo', () => cargar('iframe', archivo));
    // The page itself goes nowhere: not by its address, a form or a link.
    await intentar('dirección remota', quedarse(`location.href = ${JSON.stringify(remoto.url)}`));
    await intentar('dirección de archivo', quedarse(`location.href = ${JSON.stringify(archivo)}`));
    await intentar(
      'formulario',
      quedarse(`(() => { const f = document.createElement('form'); f.action = ${JSON.stringify(remoto.url)}; f.method = 'post'; document.body.append(f); f.submit(); })()`),
    );
    await intentar(
      'enlace',
      quedarse(`(() => { const a = document.createElement('a'); a.href = ${JSON.stringify(remoto.url)}; document.body.append(a); a.click(); })()`),
    );
    // A download of something the page made itself: refused, with a line on standard error,
    // and nothing written.
    const salidaAntes = escritorio.salida.length;
    await intentar('descarga', async () => {
      await escritorio.evaluar(`(() => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['hola'], { type: 'text/plain' }));
        a.download = 'hola.txt';
        document.body.append(a);
        a.click();
        return true;
      })()`);
      await esperar(1500);
      const escritos = readdirSync(casa, { recursive: true }).filter((n) => /hola/.test(n));
      return { escritos, aviso: /moltrex: descarga rechazada: hola\.txt/.test(escritorio.salida.slice(salidaAntes)) };
    });

    const aqui = 'moltrex://localhost/index.html true';
    assert.deepEqual(intentos, {
      fetch: { resultado: 'falló', peticiones: 0 },
      'imagen remota': { resultado: 'falló', peticiones: 0 },
      'imagen de archivo': { resultado: 'falló', peticiones: 0 },
      'marco remoto': { resultado: 'about:blank', peticiones: 0 },
      'marco de archivo': { resultado: 'about:blank', peticiones: 0 },
      'dirección remota': { resultado: aqui, peticiones: 0 },
      'dirección de archivo': { resultado: aqui, peticiones: 0 },
      formulario: { resultado: aqui, peticiones: 0 },
      enlace: { resultado: aqui, peticiones: 0 },
      descarga: { resultado: { escritos: [], aviso: true }, peticiones: 0 },
    });
  });

  test('lo que la página usa sigue: sus documentos, imágenes blob: y data:, el servicio', { timeout: 60000 }, async () => {
    await escritorio.devtools.enviar('Page.setBypassCSP', { enabled: false });
    await escritorio.evaluar('location.reload(); true');
    await hasta(() => escritorio.evaluar('document.readyState === "complete" && !!window.__moltrex && !window.recargado'), {
      que: 'la página con su política',
    });
    const punto = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    const blob = await escritorio.evaluar(`(() => {
      const bytes = Uint8Array.from(atob(${JSON.stringify(punto)}), (c) => c.charCodeAt(0));
      return URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    })()`);
    assert.equal(await cargar('img', blob), 'cargó');
    assert.equal(await cargar('img', `data:image/png;base64,${punto}`), 'cargó');
    const hoja = await escritorio.evaluar(`document.querySelector('link[rel=stylesheet]').sheet.cssRules.length > 0`);
    assert.equal(hoja, true);
  });
});
