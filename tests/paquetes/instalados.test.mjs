// The installed Debian packages, as a user and an operator meet them: the desktop app from
// /usr/bin and from the desktop's application list, and the group's server: a fresh configuration
// and invitation from scripts/configurar-servidor.sh, the token service and the packaged LiveKit
// started as their systemd units would start them, and the system's nginx with the packaged front
// enabled, all reached as a member's app reaches them (TLS pinned to the invitation, the key as the
// bearer); and the packaged LiveKit alone, offline as a group's server has it, started and stopped
// as its unit says. scripts/probar-paquetes.sh installs the packages before and purges them after.
//
// systemd is not PID 1 on the machines these run on: a unit's command runs here as the unit
// writes it, with its credentials copied into a folder only an unprivileged user (nobody) can
// read, as that user, without the unit's sandbox (its seccomp filter, namespaces and dynamic
// user); systemd-analyze checks the units' text (scripts/probar-paquetes.sh), not a start.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, chownSync, copyFileSync, existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { credenciales, detener, dormir, firmarJwt, hasta, leerJwt, puertoLibre, raiz, terminado, vivo } from '../comun/ayudas.mjs';
import { NGINX, certificadoServido, leerInvitacion, pedirConClave, pinDe } from '../comun/frente.mjs';
import { Escritorio, ServidorX } from '../escritorio/entorno.mjs';

const APP = '/usr/bin/moltrex';
const ENTRADA = '/usr/share/applications/com.dorvel.moltrex.desktop';
const UNIDAD = '/usr/lib/systemd/system/moltrex-servicio.service';
const CONFIG = '/etc/moltrex-servicio';
const SITIO = '/etc/nginx/sites-available/moltrex-servicio';
const SITIO_ACTIVO = '/etc/nginx/sites-enabled/moltrex-servicio';
const UNIDAD_LIVEKIT = '/usr/lib/systemd/system/moltrex-livekit.service';
const LIVEKIT = '/usr/libexec/moltrex-livekit/livekit-server';
const CONFIG_LIVEKIT = '/etc/moltrex-livekit/livekit.yaml';

// Key=value lines of a desktop entry's main group or of a systemd unit (repeated keys: the last).
function claves(texto) {
  const valores = {};
  for (const linea of texto.split('\n')) {
    const m = linea.match(/^([A-Za-z_][A-Za-z0-9_]*)=(.*)$/);
    if (m) valores[m[1]] = m[2];
  }
  return valores;
}

// The system's nginx is running (its unit's or its init script's master).
function nginxDelSistema() {
  try {
    const pid = readFileSync('/run/nginx.pid', 'utf8').trim();
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').startsWith('nginx: master');
  } catch {
    return false;
  }
}

// Every value of a key that a unit may repeat (LoadCredential=).
function todas(texto, clave) {
  return texto.split('\n').filter((l) => l.startsWith(`${clave}=`)).map((l) => l.slice(clave.length + 1));
}

// A unit's credentials (LoadCredential=nombre:origen) as systemd hands them over at every start:
// copied into `carpeta`, readable by the service's user alone (here nobody).
function copiarCredenciales(texto, carpeta) {
  rmSync(carpeta, { recursive: true, force: true });
  execFileSync('install', ['-d', '-m', '500', '-o', 'nobody', '-g', 'nogroup', carpeta]);
  for (const credencial of todas(texto, 'LoadCredential')) {
    const [nombre, origen] = credencial.split(':');
    copyFileSync(origen, join(carpeta, nombre));
    chownSync(join(carpeta, nombre), 65534, 65534);
    chmodSync(join(carpeta, nombre), 0o400);
  }
}

// A unit's command line as systemd splits it: words, 'quoted' words, %d the credentials' folder,
// $$ a literal $.
function ordenDeLaUnidad(linea, carpetaDeCredenciales) {
  const palabras = [...linea.matchAll(/'([^']*)'|(\S+)/g)].map((m) => m[1] ?? m[2]);
  return palabras.map((p) => p.replaceAll('%d', carpetaDeCredenciales).replaceAll('$$', '$'));
}

// The unit's command run as nobody, with `entorno`.
function comoSuUsuario(orden, entorno, opciones = {}) {
  return spawn('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', '--no-new-privs', '--', ...orden],
    { env: { PATH: process.env.PATH, ...entorno }, ...opciones });
}

// systemd's time spans as the units write them ("10s", "2min", "500ms").
function duracion(texto) {
  const m = texto.match(/^(\d+)(ms|s|min)?$/);
  assert.ok(m, `duración que no se entiende: ${texto}`);
  return Number(m[1]) * { ms: 1, s: 1000, min: 60000 }[m[2] ?? 's'];
}

// LiveKit as its unit starts it, its standard error kept in `registro.texto`; `extra` arguments
// after the unit's own.
async function arrancarLiveKitComoSuUnidad(carpetaDeCredenciales, { extra = [], http, registro = { texto: '' } }) {
  const texto = readFileSync(UNIDAD_LIVEKIT, 'utf8');
  copiarCredenciales(texto, carpetaDeCredenciales);
  const orden = ordenDeLaUnidad(claves(texto).ExecStart, carpetaDeCredenciales);
  const proceso = comoSuUsuario([...orden, ...extra], {}, { stdio: ['ignore', 'ignore', 'pipe'] });
  proceso.stderr.on('data', (d) => (registro.texto = (registro.texto + d).slice(-20000)));
  await hasta(async () => {
    if (!vivo(proceso)) throw new Error(`LiveKit terminó: ${registro.texto}`);
    return (await fetch(`${http}/`).then((r) => r.text(), () => '')) === 'OK';
  }, { ms: 30000, que: 'el arranque del LiveKit instalado' });
  return proceso;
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

describe('el servidor del grupo instalado', () => {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-servidor-'));
  const conf = join(dir, 'conf');
  const procesos = [];
  let servicio;
  let nginx;
  let registroDelServicio = '';
  let registroDeNginx = '';
  let par;
  let invitacion;

  const configurar = (...argumentos) =>
    execFileSync('bash', [join(raiz, 'scripts', 'configurar-servidor.sh'), ...argumentos, '--destino', conf], { encoding: 'utf8' });
  const instalar = (...archivos) => {
    for (const archivo of archivos) {
      execFileSync('install', ['-m', '600', '-o', 'root', '-g', 'root', join(conf, archivo), join(CONFIG, archivo)]);
    }
  };

  // The service as its unit starts it: the unit's command and settings file, each credential
  // copied where only the service's user can read it (systemd copies them at every start), an
  // unprivileged user. Nothing moves: it listens where servicio.env says, 127.0.0.1:7790.
  async function arrancarServicio() {
    const texto = readFileSync(UNIDAD, 'utf8');
    const unidad = claves(texto);
    const carpetaDeCredenciales = join(dir, 'credenciales');
    copiarCredenciales(texto, carpetaDeCredenciales);
    chmodSync(dir, 0o711);
    const entorno = claves(readFileSync(unidad.EnvironmentFile, 'utf8'));
    const orden = ordenDeLaUnidad(unidad.ExecStart, carpetaDeCredenciales);
    const hijo = comoSuUsuario(orden, entorno, { stdio: ['ignore', 'ignore', 'pipe'] });
    procesos.push(hijo);
    hijo.stderr.on('data', (d) => (registroDelServicio += d));
    await hasta(async () => {
      if (!vivo(hijo)) throw new Error(`el servicio terminó: ${registroDelServicio}`);
      return fetch('http://127.0.0.1:7790/').then(() => true, () => false);
    }, { que: 'el arranque del servicio instalado' });
    servicio = hijo;
  }

  const pedir = (ruta, clave, opciones = {}) =>
    pedirConClave(`${invitacion.servicio}${ruta}`, { clave, pin: invitacion.pin, ...opciones });

  before(async () => {
    // What the package brings: root's settings without a key pair, the front not enabled, nginx.
    const ajustes = statSync(join(CONFIG, 'servicio.env'));
    assert.equal(ajustes.mode & 0o777, 0o600);
    assert.equal(ajustes.uid, 0);
    assert.match(readFileSync(join(CONFIG, 'servicio.env'), 'utf8'), /^MOLTREX_LIVEKIT_CLAVE=$/m);
    assert.ok(existsSync(SITIO), `falta ${SITIO}`);
    assert.ok(!existsSync(SITIO_ACTIVO), 'el frente está activo sin los archivos del grupo');
    const dependencias = execFileSync('dpkg-query', ['-W', '-f=${Depends}', 'moltrex-servicio'], { encoding: 'utf8' });
    assert.match(dependencias, /(^|, )nginx(,|$| )/);
    // The LiveKit of the same release, started before the service.
    const version = execFileSync('dpkg-query', ['-W', '-f=${Version}', 'moltrex-servicio'], { encoding: 'utf8' });
    assert.ok(dependencias.split(', ').includes(`moltrex-livekit (= ${version})`), dependencias);
    assert.ok(claves(readFileSync(UNIDAD, 'utf8')).After.split(' ').includes('moltrex-livekit.service'));

    // The operator's steps: a fresh configuration and invitation, its files where the unit and
    // the front read them.
    const salida = configurar('--servidor', '127.0.0.1', '--ip-publica', '127.0.0.1');
    invitacion = leerInvitacion(salida.split('\n').find((l) => l.startsWith('invitación: ')));
    assert.equal(invitacion.host, '127.0.0.1');
    for (const archivo of readdirSync(conf)) assert.equal(statSync(join(conf, archivo)).mode & 0o077, 0, `${archivo} lo leen otros`);
    assert.equal(readFileSync(join(conf, 'frente.conf'), 'utf8'), readFileSync(SITIO, 'utf8'), 'el frente generado no es el del paquete');
    const secreto = readFileSync(join(conf, 'livekit-secreto'), 'utf8').trim();
    const clave = claves(readFileSync(join(conf, 'servicio.env'), 'utf8')).MOLTREX_LIVEKIT_CLAVE;
    par = { clave, secreto };
    const desarrollo = credenciales();
    assert.notEqual(clave, desarrollo.clave);
    assert.notEqual(secreto, desarrollo.secreto);
    assert.ok(secreto.length >= 32);
    assert.match(readFileSync(join(conf, 'livekit.yaml'), 'utf8'), new RegExp(`^  ${clave}: ${secreto}$`, 'm'));
    instalar('servicio.env', 'livekit-secreto', 'claves', 'certificado.pem', 'clave-certificado.pem');
    execFileSync('install', ['-m', '600', '-o', 'root', '-g', 'root', join(conf, 'livekit.yaml'), CONFIG_LIVEKIT]);

    // The packaged LiveKit as its unit starts it, from the generated file as it is (signalling on
    // 127.0.0.1:7780), media on ports of its own.
    chmodSync(dir, 0o711);
    procesos.push(await arrancarLiveKitComoSuUnidad(join(dir, 'credenciales-livekit'), {
      extra: ['--udp-port', String(await puertoLibre()), '--rtc.tcp_port', String(await puertoLibre())],
      http: 'http://127.0.0.1:7780',
    }));

    await arrancarServicio();

    // The front enabled as the README says and checked with the system's own configuration; the
    // system's nginx reloaded if it runs (as systemctl reload does), else run as its unit runs it
    // (the stock nginx.conf, here in the foreground).
    symlinkSync(SITIO, SITIO_ACTIVO);
    execFileSync(NGINX, ['-t', '-q']);
    if (nginxDelSistema()) {
      execFileSync(NGINX, ['-s', 'reload']);
    } else {
      nginx = spawn(NGINX, ['-g', 'daemon off;'], { stdio: ['ignore', 'ignore', 'pipe'] });
      procesos.push(nginx);
      nginx.stderr.on('data', (d) => (registroDeNginx += d));
    }
    await hasta(async () => {
      if (nginx && !vivo(nginx)) throw new Error(`nginx terminó: ${registroDeNginx}`);
      // The certificate of the invitation, not whatever else might answer on the port.
      return pinDe(await certificadoServido('127.0.0.1', 7890)) === invitacion.pin;
    }, { que: 'el frente servido por nginx' });
  });

  after(async () => {
    for (const proceso of procesos.reverse()) await detener(proceso);
    if (lstatSync(SITIO_ACTIVO, { throwIfNoEntry: false })) {
      rmSync(SITIO_ACTIVO);
      if (!nginx && nginxDelSistema()) execFileSync(NGINX, ['-s', 'reload']);
    }
    rmSync(dir, { recursive: true, force: true });
  });

  test('con la invitación: la lista y un token por TLS a través del frente, que el LiveKit del par acepta', async () => {
    const sesiones = await pedir('/sesiones', invitacion.clave);
    assert.equal(sesiones.estado, 200, sesiones.cuerpo);
    assert.ok(Array.isArray(JSON.parse(sesiones.cuerpo)));

    const respuesta = await pedir('/token?nombre=Ana', invitacion.clave, { cabeceras: { origin: 'moltrex://localhost' } });
    assert.equal(respuesta.estado, 200, respuesta.cuerpo);
    assert.equal(respuesta.cabeceras['access-control-allow-origin'], 'moltrex://localhost');
    const { token, sala, url } = JSON.parse(respuesta.cuerpo);
    assert.equal(url, invitacion.livekit, 'la URL de LiveKit no es la de la invitación');
    assert.equal(leerJwt(token).reclamos.iss, par.clave);
    const validacion = await pedirConClave(`https://127.0.0.1:7880/rtc/validate?access_token=${encodeURIComponent(token)}`,
      { pin: invitacion.pin });
    assert.equal(validacion.estado, 200, validacion.cuerpo);
    assert.match(sala, /^sala-[a-z0-9]{6}$/);

    // The token and the secrets are written nowhere: not by the service, not in nginx's logs.
    for (const archivo of readdirSync('/var/log/nginx')) {
      const texto = readFileSync(join('/var/log/nginx', archivo), 'latin1');
      assert.ok(!texto.includes(token.split('.')[2]), `${archivo} guarda el token`);
      assert.ok(!texto.includes(invitacion.clave), `${archivo} guarda la clave del grupo`);
    }
    assert.ok(!registroDelServicio.includes(par.secreto), 'el registro del servicio muestra el secreto');
    assert.ok(!registroDelServicio.includes(token), 'el registro del servicio muestra el token');
  });

  test('sin la clave, con otra o con otro certificado, nada', async () => {
    const casos = [
      { que: 'sin clave', clave: undefined },
      { que: 'otra clave', clave: 'A'.repeat(43) },
    ];
    for (const { que, clave } of casos) {
      const r = await pedir('/sesiones', clave);
      assert.equal(r.estado, 401, `${que}: ${r.cuerpo}`);
      assert.equal(r.cabeceras['cache-control'], 'no-store');
    }
    await assert.rejects(pedirConClave(`${invitacion.servicio}/sesiones`, { clave: invitacion.clave, pin: 'B'.repeat(43) }), /no coincide/);
  });

  test('una invitación por persona, y revocada solo la suya tras reiniciar el servicio', async () => {
    const ana = leerInvitacion(configurar('--persona', 'ana').split('\n').find((l) => l.startsWith('invitación: ')));
    instalar('claves');
    await detener(servicio);
    await arrancarServicio();
    assert.equal((await pedir('/sesiones', ana.clave)).estado, 200);

    configurar('--revocar', 'ana');
    instalar('claves');
    await detener(servicio);
    await arrancarServicio();
    assert.equal((await pedir('/sesiones', ana.clave)).estado, 401);
    assert.equal((await pedir('/sesiones', invitacion.clave)).estado, 200);
  });
});

describe('el LiveKit instalado, como lo arranca y lo para su unidad', () => {
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-livekit-'));
  const clave = 'grupo';
  const secreto = randomBytes(32).toString('base64url');
  let unidad;
  let texto;
  let http;
  let ip;
  let Room;
  let liberarRtc;

  // A token of the pair for `nombre` in `sala`, as the token service signs them.
  const tokenPara = (nombre, sala) => {
    const ahora = Math.floor(Date.now() / 1000);
    return firmarJwt({ iss: clave, sub: nombre, name: nombre, nbf: ahora - 5, exp: ahora + 600, video: { room: sala, roomJoin: true } }, secreto);
  };

  before(async () => {
    texto = readFileSync(UNIDAD_LIVEKIT, 'utf8');
    unidad = claves(texto);
    // What the package brings: the unit, its folder for the configuration, nothing enabled.
    assert.equal(unidad.ExecStart, `${LIVEKIT} --config %d/livekit.yaml`);
    assert.deepEqual(todas(texto, 'LoadCredential'), [`livekit.yaml:${CONFIG_LIVEKIT}`]);
    assert.equal(unidad.DynamicUser, 'yes');
    assert.equal(unidad.Restart, 'on-failure');
    assert.equal(unidad.WantedBy, 'multi-user.target');
    assert.ok(unidad.RestrictAddressFamilies.split(' ').includes('AF_NETLINK'), 'LiveKit lista las interfaces por netlink');
    const carpeta = statSync('/etc/moltrex-livekit');
    assert.ok(carpeta.isDirectory() && carpeta.uid === 0);

    // Media on an address of the machine's own interfaces, as a group's server has them.
    ip = Object.values(networkInterfaces()).flat().find((d) => d.family === 'IPv4' && !d.internal)?.address;
    assert.ok(ip, 'hace falta una interfaz con IPv4 además de lo (la dirección de los medios)');

    // Offline as a group's server: no public address asked of anyone (no use_external_ip), the
    // media's address given, a STUN server where nothing listens. Ports of its own.
    const puerto = await puertoLibre();
    http = `http://127.0.0.1:${puerto}`;
    const configuracion = [
      `port: ${puerto}`,
      'bind_addresses:\n  - 127.0.0.1',
      `keys:\n  ${clave}: ${secreto}`,
      'rtc:',
      `  udp_port: ${await puertoLibre()}`,
      `  tcp_port: ${await puertoLibre()}`,
      `  node_ip: ${ip}`,
      `  stun_servers:\n    - 127.0.0.1:${await puertoLibre()}`,
      'logging:\n  level: info',
      '',
    ].join('\n');
    const temporal = join(dir, 'livekit.yaml');
    writeFileSync(temporal, configuracion, { mode: 0o600 });
    execFileSync('install', ['-m', '600', '-o', 'root', '-g', 'root', temporal, CONFIG_LIVEKIT]);
    rmSync(temporal);
    // It holds the pair: root's alone; systemd reads it, the server reads its copy.
    const instalada = statSync(CONFIG_LIVEKIT);
    assert.deepEqual({ modo: instalada.mode & 0o777, uid: instalada.uid }, { modo: 0o600, uid: 0 });
    chmodSync(dir, 0o711);

    ({ Room, liberarRtc } = await import('../comun/participantes.mjs'));
  });

  after(async () => {
    await liberarRtc?.();
    rmSync(dir, { recursive: true, force: true });
  });

  // The unit's stop: ExecStop as the unit writes it ($MAINPID, as its user), bounded by
  // TimeoutStopSec; then KillSignal to what is left, within TimeoutStopSec again before SIGKILL.
  async function pararComoSuUnidad(proceso) {
    const limite = duracion(unidad.TimeoutStopSec);
    const inicio = Date.now();
    const parada = comoSuUsuario(ordenDeLaUnidad(unidad.ExecStop, join(dir, 'credenciales')), { MAINPID: String(proceso.pid) },
      { stdio: 'ignore' });
    const { codigo } = await Promise.race([terminado(parada), dormir(limite).then(() => ({ codigo: 'tiempo' }))]);
    assert.equal(codigo, 0, `ExecStop no acabó dentro de TimeoutStopSec (${unidad.TimeoutStopSec})`);
    const trasExecStop = { ms: Date.now() - inicio, vivo: vivo(proceso) };
    if (vivo(proceso)) proceso.kill(unidad.KillSignal ?? 'SIGTERM');
    const final = await Promise.race([terminado(proceso), dormir(limite).then(() => null)]);
    if (!final) proceso.kill('SIGKILL');
    return { trasExecStop, final, ms: Date.now() - inicio };
  }

  const casos = [
    { que: 'sin nadie: se va con el primer SIGTERM', conAlguien: false },
    { que: 'con alguien en una llamada: tras unos segundos cierra la sala, avisando, y se va', conAlguien: true },
  ];
  for (const { que, conAlguien } of casos) {
    test(`arranca sin internet, contesta en su puerto y su parada acaba a tiempo ${que}`, async () => {
      const registro = { texto: '' };
      const proceso = await arrancarLiveKitComoSuUnidad(join(dir, 'credenciales'), { http, registro });
      let sala;
      try {
        assert.match(registro.texto, new RegExp(`"nodeIP": "${ip.replaceAll('.', '\\.')}"`), 'LiveKit no ofrece los medios en la dirección dada');
        assert.ok(!registro.texto.includes(secreto), 'el registro de LiveKit muestra el secreto');
        const validacion = await fetch(`${http}/rtc/validate?access_token=${tokenPara('ana', 'sala-prueba')}`);
        assert.equal(validacion.status, 200, await validacion.text());

        // LiveKit counts itself started 100 ms after it first answers, and a SIGTERM before that is
        // lost (the unit's KillSignal, a second one, still ends it): the stop comes after that.
        await dormir(1000);
        let avisado;
        if (conAlguien) {
          sala = new Room();
          avisado = new Promise((resolver) => sala.once('disconnected', resolver));
          await sala.connect(`ws://127.0.0.1:${http.split(':').at(-1)}`, tokenPara('ana', 'sala-prueba'), { autoSubscribe: false });
          assert.ok(sala.isConnected, 'la participante no llegó a entrar');
        }

        const { trasExecStop, final, ms } = await pararComoSuUnidad(proceso);
        assert.ok(final, `LiveKit seguía vivo ${unidad.TimeoutStopSec} después de KillSignal: ${registro.texto.slice(-2000)}`);
        assert.deepEqual({ codigo: final.codigo, senal: final.senal }, { codigo: 0, senal: null }, 'LiveKit no terminó limpio');
        if (conAlguien) {
          // The first SIGTERM alone waits for everyone to leave: the second one ends it.
          assert.ok(trasExecStop.vivo, 'con alguien en la llamada, LiveKit se fue con el primer SIGTERM');
          assert.match(registro.texto, /"force": true/);
          await Promise.race([avisado, dormir(5000).then(() => assert.fail('la participante no supo que la sala se cerró'))]);
        } else {
          assert.ok(!trasExecStop.vivo, `sin nadie, LiveKit no se fue con el primer SIGTERM: ${registro.texto.slice(-3000)}`);
          assert.ok(trasExecStop.ms < 3000, `sin nadie, ExecStop tardó ${trasExecStop.ms} ms`);
        }
        assert.ok(ms < 2 * duracion(unidad.TimeoutStopSec), `la parada tardó ${ms} ms`);
      } finally {
        await sala?.disconnect().catch(() => {});
        await detener(proceso);
      }
    });
  }
});
