// The installed Debian packages, as a user and an operator meet them: the desktop app from
// /usr/bin and from the desktop's application list, and the token service started as its systemd
// unit would start it, with a fresh key pair from scripts/configurar-servidor.sh, against a real
// LiveKit. scripts/probar-paquetes.sh installs the packages before and purges them after.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, chownSync, copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { credenciales, detener, hasta, leerJwt, puertoLibre, raiz, vivo } from '../comun/ayudas.mjs';
import { Escritorio, ServidorX } from '../escritorio/entorno.mjs';

const APP = '/usr/bin/moltrex';
const ENTRADA = '/usr/share/applications/com.dorvel.moltrex.desktop';
const UNIDAD = '/lib/systemd/system/moltrex-servicio.service';
const CONFIG = '/etc/moltrex-servicio';

// Key=value lines of a desktop entry's main group or of a systemd unit (repeated keys: the last).
function claves(texto) {
  const valores = {};
  for (const linea of texto.split('\n')) {
    const m = linea.match(/^([A-Za-z_][A-Za-z0-9_]*)=(.*)$/);
    if (m) valores[m[1]] = m[2];
  }
  return valores;
}

function claseDeVentana(servidorX, ventana) {
  // WM_CLASS(STRING) = "instancia", "clase"
  const [, instancia, clase] = servidorX.xprop('-id', ventana, 'WM_CLASS').match(/"([^"]*)", "([^"]*)"/);
  return { instancia, clase };
}

function coloresDistintos(png) {
  return Number(execFileSync('identify', ['-format', '%k', 'png:-'], { input: png, encoding: 'utf8' }));
}

describe('la app de escritorio instalada', () => {
  let servidorX;
  before(async () => {
    assert.ok(statSync(APP).mode & 0o111, `${APP} no es ejecutable: ¿está instalado el paquete moltrex?`);
    servidorX = await ServidorX.abrir();
  });
  after(() => servidorX?.cerrar());

  test('arranca hasta pintar su primera pantalla, con la clase de ventana que dice su .desktop', async () => {
    const escritorio = await Escritorio.arrancar(servidorX, { binario: APP });
    try {
      // A fresh profile opens the settings screen.
      await hasta(() => escritorio.evaluar('!!document.querySelector("#app")?.children.length'), {
        que: 'la primera pantalla',
      });
      const captura = await escritorio.capturar();
      assert.ok(coloresDistintos(captura) > 20, 'la ventana está en blanco');

      const entrada = claves(readFileSync(ENTRADA, 'utf8'));
      const { clase } = claseDeVentana(servidorX, escritorio.ventana());
      assert.equal(entrada.StartupWMClass, clase, 'StartupWMClass no es la clase de la ventana');
      assert.equal(entrada.Exec.split(' ')[0], 'moltrex');
      assert.match(servidorX.xprop('-id', escritorio.ventana(), '_NET_WM_ICON'), /Icon \(32 x 32\)/);
    } finally {
      await escritorio.cerrar();
    }
  });

  test('la lista de aplicaciones del escritorio la encuentra: gtk-launch la abre por su nombre', async () => {
    const datos = mkdtempSync(join(tmpdir(), 'moltrex-datos-'));
    let pid;
    try {
      // A desktop session's own search path: XDG_DATA_DIRS unset means /usr/local/share:/usr/share.
      const entorno = servidorX.entorno({ XDG_DATA_HOME: datos, QTWEBENGINE_DISABLE_SANDBOX: '1' });
      delete entorno.XDG_DATA_DIRS;
      // The app keeps whatever it inherits: no pipes to wait on.
      execFileSync('gtk-launch', ['com.dorvel.moltrex'], { env: entorno, stdio: 'ignore' });
      const ventana = await hasta(
        () => servidorX.xdotool('search', '--onlyvisible', '--classname', '^moltrex$').trim().split('\n')[0],
        { ms: 30000, que: 'la ventana abierta por gtk-launch' },
      );
      pid = Number(servidorX.xdotool('getwindowpid', ventana).trim());
      assert.equal(execFileSync('readlink', [`/proc/${pid}/exe`], { encoding: 'utf8' }).trim(), APP);
      assert.equal(claseDeVentana(servidorX, ventana).clase, claves(readFileSync(ENTRADA, 'utf8')).StartupWMClass);
    } finally {
      if (pid) {
        process.kill(pid, 'SIGTERM');
        await hasta(() => {
          try {
            process.kill(pid, 0);
            return false;
          } catch {
            return true;
          }
        }, { que: 'el final de la app abierta por gtk-launch' });
      }
      rmSync(datos, { recursive: true, force: true });
    }
  });
});

describe('el servicio de tokens instalado', () => {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-servidor-'));
  const procesos = [];
  let livekit;
  let servicio;
  let registroDelServicio = '';
  let par;

  before(async () => {
    // The package's own settings: root's alone, and no key pair in them.
    const ajustes = statSync(join(CONFIG, 'servicio.env'));
    assert.equal(ajustes.mode & 0o777, 0o600);
    assert.equal(ajustes.uid, 0);
    assert.match(readFileSync(join(CONFIG, 'servicio.env'), 'utf8'), /^MOLTREX_LIVEKIT_CLAVE=$/m);

    // The operator's steps: a fresh pair, and its two files where the unit reads them.
    const conf = join(dir, 'conf');
    execFileSync('bash', [join(raiz, 'scripts', 'configurar-servidor.sh'), '--servidor', '127.0.0.1', '--ip-publica', '127.0.0.1', '--destino', conf], { stdio: 'ignore' });
    for (const archivo of readdirSync(conf)) assert.equal(statSync(join(conf, archivo)).mode & 0o077, 0, `${archivo} lo leen otros`);
    const secreto = readFileSync(join(conf, 'livekit-secreto'), 'utf8').trim();
    const clave = claves(readFileSync(join(conf, 'servicio.env'), 'utf8')).MOLTREX_LIVEKIT_CLAVE;
    par = { clave, secreto };
    const desarrollo = credenciales();
    assert.notEqual(clave, desarrollo.clave);
    assert.notEqual(secreto, desarrollo.secreto);
    assert.ok(secreto.length >= 32);
    assert.match(readFileSync(join(conf, 'livekit.yaml'), 'utf8'), new RegExp(`^  ${clave}: ${secreto}$`, 'm'));
    for (const archivo of ['servicio.env', 'livekit-secreto']) {
      execFileSync('install', ['-m', '600', '-o', 'root', '-g', 'root', join(conf, archivo), join(CONFIG, archivo)]);
    }

    // LiveKit from the generated file, moved to ports of its own.
    const puertoLiveKit = await puertoLibre();
    const argumentos = ['--config', join(conf, 'livekit.yaml'), '--bind', '127.0.0.1', '--port', String(puertoLiveKit),
      '--udp-port', String(await puertoLibre()), '--rtc.tcp_port', String(await puertoLibre())];
    const proceso = spawn(join(raiz, '.herramientas', 'bin', 'livekit-server'), argumentos, { stdio: ['ignore', 'ignore', 'pipe'] });
    procesos.push(proceso);
    let registroLiveKit = '';
    proceso.stderr.on('data', (d) => (registroLiveKit = (registroLiveKit + d).slice(-4000)));
    livekit = `http://127.0.0.1:${puertoLiveKit}`;
    await hasta(async () => {
      if (!vivo(proceso)) throw new Error(`LiveKit terminó: ${registroLiveKit}`);
      return (await fetch(`${livekit}/`).then((r) => r.text(), () => '')) === 'OK';
    }, { ms: 30000, que: 'el arranque de LiveKit' });

    // The service as its unit starts it: the unit's command and settings file, the secret as a
    // credential only the service's user can read, an unprivileged user. Only the address and
    // ports move, by flags (they win over the settings).
    const unidad = claves(readFileSync(UNIDAD, 'utf8'));
    const carpetaDeCredenciales = join(dir, 'credenciales');
    execFileSync('install', ['-d', '-m', '500', '-o', 'nobody', '-g', 'nogroup', carpetaDeCredenciales]);
    const [nombre, origen] = unidad.LoadCredential.split(':');
    copyFileSync(origen, join(carpetaDeCredenciales, nombre));
    chownSync(join(carpetaDeCredenciales, nombre), 65534, 65534);
    chmodSync(join(carpetaDeCredenciales, nombre), 0o400);
    chmodSync(dir, 0o711);
    const entorno = { PATH: process.env.PATH, ...claves(readFileSync(unidad.EnvironmentFile, 'utf8')) };
    const orden = unidad.ExecStart.replaceAll('%d', carpetaDeCredenciales).split(' ');
    const puerto = await puertoLibre();
    servicio = `http://127.0.0.1:${puerto}`;
    const hijo = spawn('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', '--no-new-privs', '--', ...orden,
      '--direccion', '127.0.0.1', '--puerto', String(puerto), '--livekit-api', livekit], { env: entorno, stdio: ['ignore', 'ignore', 'pipe'] });
    procesos.push(hijo);
    hijo.stderr.on('data', (d) => (registroDelServicio += d));
    await hasta(async () => {
      if (!vivo(hijo)) throw new Error(`el servicio terminó: ${registroDelServicio}`);
      return fetch(`${servicio}/`).then(() => true, () => false);
    }, { que: 'el arranque del servicio instalado' });
  });

  after(async () => {
    for (const proceso of procesos.reverse()) await detener(proceso);
    rmSync(dir, { recursive: true, force: true });
  });

  test('lista los canales y da tokens que el LiveKit del mismo par acepta', async () => {
    const sesiones = await fetch(`${servicio}/sesiones`);
    assert.equal(sesiones.status, 200);
    assert.ok(Array.isArray(await sesiones.json()));

    const respuesta = await fetch(`${servicio}/token?nombre=Ana`, { headers: { origin: 'moltrex://localhost' } });
    assert.equal(respuesta.status, 200, await respuesta.clone().text());
    assert.equal(respuesta.headers.get('access-control-allow-origin'), 'moltrex://localhost');
    const { token, sala, url } = await respuesta.json();
    assert.equal(url, 'ws://127.0.0.1:7880', 'la URL de LiveKit no es la de servicio.env');
    assert.equal(leerJwt(token).reclamos.iss, par.clave);
    const validacion = await fetch(`${livekit}/rtc/validate?access_token=${encodeURIComponent(token)}`);
    assert.equal(validacion.status, 200, await validacion.text());
    // The room the token opened is listed once somebody is in it; empty, it is not, and the
    // listing still answers through LiveKit's room API with the new pair.
    assert.match(sala, /^sala-[a-z0-9]{6}$/);
    assert.ok(!registroDelServicio.includes(par.secreto), 'el registro del servicio muestra el secreto');
    assert.ok(!registroDelServicio.includes(token), 'el registro del servicio muestra el token');
  });
});
