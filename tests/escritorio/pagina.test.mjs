// The page as the host serves it: paths, content types, the policy in force, the bridge,
// capture permission, autoplay and zoom.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { setTimeout as esperar } from 'node:timers/promises';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ServidorX, Escritorio, ejecutable } from './entorno.mjs';

// A tiny server that answers anyone and remembers whether it was asked.
function servidorDePrueba(host, puerto) {
  const servidor = { peticiones: 0 };
  servidor.http = createServer((peticion, respuesta) => {
    servidor.peticiones++;
    respuesta.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
    respuesta.end(`hola desde ${host}:${puerto}`);
  });
  return new Promise((resolver) => {
    servidor.http.once('error', () => resolver(null)); // taken: the token service may be running
    servidor.http.listen(puerto, host, () => {
      servidor.url = `http://${host}:${servidor.http.address().port}/`;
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
  before(async () => {
    copyFileSync(ejecutable, join(solo, 'moltrex'));
    servidorX = await ServidorX.abrir({ bandeja: false });
    escritorio = await Escritorio.arrancar(servidorX, {
      binario: join(solo, 'moltrex'),
      entorno: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
    });
  });
  after(async () => {
    // Free the ports before the next suite needs them (the token service takes 7890).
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

  test('la política deja hablar con el servicio de tokens y con nadie más', { timeout: 60000 }, async () => {
    const permitido = await servidorDePrueba('127.0.0.1', 7890);
    // Any port but the service's and the media server's is outside the policy; another host
    // is refused even on the service's port (when that one is free on it).
    const otroPuerto = await servidorDePrueba('127.0.0.1', 0);
    const otroHost = (await servidorDePrueba('127.0.0.2', 7890)) ?? (await servidorDePrueba('127.0.0.2', 0));
    servidores.push(permitido, otroPuerto, otroHost);
    assert.ok(otroPuerto && otroHost, 'los servidores de prueba arrancan');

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

    const alServicio = await intento('http://127.0.0.1:7890/sesiones');
    assert.deepEqual(alServicio.violaciones, []);
    if (permitido) {
      assert.equal(alServicio.ok, true);
      assert.equal(permitido.peticiones, 1);
    }
    for (const servidor of [otroPuerto, otroHost]) {
      const url = servidor.url;
      const resultado = await intento(url);
      assert.equal(resultado.ok, false, url);
      assert.deepEqual(resultado.violaciones, ['connect-src'], url);
      assert.equal(servidor.peticiones, 0, url);
    }
    // The bridge travels over the web channel: no scheme or loopback name of its own is open
    // (any *.localhost name reaches this machine's port 80).
    for (const url of ['http://ipc.localhost/', 'ipc://localhost/orden']) {
      assert.deepEqual((await intento(url)).violaciones, ['connect-src'], url);
    }
    // A WebSocket to the media server's port is admitted, to another port it is not.
    const sockets = await escritorio.evaluar(`(async () => {
      const violaciones = [];
      document.addEventListener('securitypolicyviolation', (e) => violaciones.push(e.blockedURI));
      for (const url of ['ws://127.0.0.1:7880/', 'ws://127.0.0.1:7881/']) {
        try { new WebSocket(url).close(); } catch (e) { violaciones.push('lanzó ' + url); }
      }
      await new Promise((r) => setTimeout(r, 200));
      return violaciones;
    })()`);
    assert.equal(sockets.length, 1);
    assert.match(sockets[0], /7881/);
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
    await escritorio.evaluar('window.open("http://127.0.0.1:7890/"); window.open("/index.html"); true');
    await esperar(700);
    assert.equal((await paginas()).length, 1);
    await escritorio.evaluar('location.href = "http://127.0.0.1:7890/"; true');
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
