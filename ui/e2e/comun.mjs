// Shared by the end-to-end tests of the page: the built test page, Chromium,
// the local stack, extra token-service and LiveKit instances behind fronts of
// their own, LiveKit's room API; every request to a server goes through its
// TLS front, pinned to the invitation, with the group key, as a member's app does.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { invitacionDeLaPila, lanzarFrente, pedirConClave } from '../../tests/comun/frente.mjs';
import {
  asegurarPila,
  binarioServicio,
  credenciales,
  detener,
  entornoDeDibujo,
  firmarJwt,
  hasta,
  microfonoDeArchivo,
  puertoLibre,
  raiz,
  SILENCIO_DIGITAL_RMS,
  sonido,
  terminado,
  vivo,
} from '../../tests/comun/ayudas.mjs';

export { asegurarPila, credenciales, detener, hasta, invitacionDeLaPila, microfonoDeArchivo, raiz, SILENCIO_DIGITAL_RMS, sonido };

// The voices of the people a test must hear, each the microphone of a Chromium of its own (all
// the pages of one Chromium share its microphone). A page's capture cancels the echo of what the
// page plays: a microphone that sounds like the voices its page plays back is taken for their
// echo and goes out as near silence. So two people who are to be heard in one call never speak
// with the same voice, nor from the same Chromium.
export const VOZ = sonido('voz-con-ruido.wav');
export const OTRA_VOZ = sonido('otra-voz.wav');

export const dirUi = join(dirname(fileURLToPath(import.meta.url)), '..');
// The page's origin: one that the stack's token service lets in (scripts/pila.sh).
export const ORIGEN = 'http://localhost:1420';

export const ARGUMENTOS_DE_CHROMIUM = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream',
  '--allow-loopback-in-peer-connection',
  '--autoplay-policy=no-user-gesture-required',
];

// ---------------------------------------------------------------- the servers

// A server as a member reaches it: the fields of its invitation (tests/comun/frente.mjs,
// `invitacionDeLaPila`): { codigo, host, pin, pinBase64, clave, servicio, livekit }, and the
// front's certificate when it is at hand. Without one, the stack's first node.
const deLaPila = (servidor) => servidor ?? invitacionDeLaPila();

// An invitation's line for a front (`pin`, base64url) and a key.
export const codigoDeInvitacion = (host, pin, clave) => `moltrex1/${host}/${pin}/${clave}`;

// A group key as the server's set-up makes one: 32 random bytes, base64url.
export const claveNueva = () => randomBytes(32).toString('base64url');

// The invitation fields for a front of `host` (its pin and certificate), and a key.
export function invitacion(host, { pin, pinBase64, certificado }, clave) {
  return {
    codigo: codigoDeInvitacion(host, pin, clave),
    host,
    pin,
    pinBase64,
    certificado,
    clave,
    servicio: `https://${host}:7890`,
    livekit: `wss://${host}:7880`,
  };
}

// One HTTPS request to `servidor` that trusts only its front's certificate (the one in hand,
// else the one whose public key is the invitation's pin). Gives { estado, cabeceras, cuerpo }.
export function pedirConPin(url, servidor, opciones = {}) {
  const { pin, certificado } = servidor;
  return pedirConClave(url, { pin, certificado, ...opciones });
}

// A request to the token service of `servidor` (the stack's without one), as the page makes it:
// through the front, with the group key.
export function alServicio(camino, { servidor, clave, ...opciones } = {}) {
  const s = deLaPila(servidor);
  return pedirConPin(s.servicio + camino, s, {
    ...opciones,
    clave: clave ?? s.clave,
    cabeceras: { origin: ORIGEN, ...opciones.cabeceras },
  });
}

// The real answer to a page's request to a service that a test routes (Playwright's own
// fetch would not check the pin): the same request, made here through the pinned client,
// given as Playwright's fulfilment ({ status, headers, body }).
export async function respuestaReal(ruta, servidor) {
  const peticion = ruta.request();
  const cabeceras = { ...(await peticion.allHeaders()) };
  // As it comes, uncompressed; the fulfilment sets its own length.
  delete cabeceras['accept-encoding'];
  const r = await pedirConPin(peticion.url(), deLaPila(servidor), {
    metodo: peticion.method(),
    cabeceras,
    cuerpo: peticion.postDataBuffer() ?? undefined,
  });
  const { 'content-length': _largo, 'transfer-encoding': _trozos, connection: _conexion, ...resto } = r.cabeceras;
  return { status: r.estado, headers: resto, body: r.cuerpo };
}

// LiveKit's room API (Twirp JSON) with an admin token of the development pair, on the loopback
// port of the LiveKit behind `servidor` (the stack's without one; a server of a suite's own
// names its own): the front lets only the signalling through.
export async function apiDeSalas(metodo, cuerpo, { servidor } = {}) {
  const s = deLaPila(servidor);
  const { clave, secreto } = credenciales();
  const ahora = Math.floor(Date.now() / 1000);
  const token = firmarJwt(
    { iss: clave, sub: 'pruebas-e2e', nbf: ahora - 5, exp: ahora + 60, video: { roomList: true, roomAdmin: true, room: cuerpo.room ?? '' } },
    secreto,
  );
  const api = s.livekitApi ?? `http://${s.host}:7780`;
  const r = await fetch(`${api}/twirp/livekit.RoomService/${metodo}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    body: JSON.stringify(cuerpo),
  });
  const texto = await r.text();
  if (!r.ok) throw new Error(`${metodo}: ${r.status} ${texto}`);
  return JSON.parse(texto);
}

// Names of the people the server has in the room now (none when it is gone).
export async function nombresEnSala(sala, opciones) {
  try {
    const { participants = [] } = await apiDeSalas('ListParticipants', { room: sala }, opciones);
    return participants.map((p) => p.name);
  } catch (error) {
    if (/404|not found|not_found/i.test(error.message)) return [];
    throw error;
  }
}

// Every room that has somebody with this name in it.
export async function salasCon(nombre, opciones) {
  const { rooms = [] } = await apiDeSalas('ListRooms', {}, opciones);
  const con = [];
  for (const { name } of rooms) if ((await nombresEnSala(name, opciones)).includes(nombre)) con.push(name);
  return con;
}

// A file of key digests as the service reads it (`<etiqueta> <sha256-hex>` a line), owner-only;
// `claves` maps labels to keys. Written anew in place, so that a running service re-reads it.
export function escribirClaves(ruta, claves) {
  const lineas = Object.entries(claves).map(([etiqueta, clave]) => `${etiqueta} ${createHash('sha256').update(clave).digest('hex')}`);
  writeFileSync(ruta, `# pruebas\n${lineas.join('\n')}\n`, { mode: 0o600 });
}

// Another token-service instance on loopback with flags of its own and a keys file of its own
// (`claves`, label → key; the group's key `grupo` made here unless given); resolves once it
// answers. A front before it makes it reachable as a member reaches one (`lanzarServidor`).
export async function lanzarServicio({ direccion = '127.0.0.1', puerto, banderas = [], claves, entorno = {} } = {}) {
  puerto ??= await puertoLibre();
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-servicio-'));
  const archivoDeClaves = join(dir, 'claves');
  claves ??= { grupo: claveNueva() };
  escribirClaves(archivoDeClaves, claves);
  const { clave, secreto } = credenciales();
  const proceso = spawn(
    binarioServicio(),
    ['--direccion', direccion, '--puerto', String(puerto), '--origenes', ORIGEN, '--claves-archivo', archivoDeClaves, ...banderas],
    {
      env: { ...process.env, MOLTREX_LIVEKIT_CLAVE: clave, MOLTREX_LIVEKIT_SECRETO: secreto, ...entorno },
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  let registro = '';
  proceso.stderr.on('data', (d) => (registro += d));
  const base = `http://${direccion}:${puerto}`;
  await hasta(
    async () => {
      if (!vivo(proceso)) throw new Error(`el servicio terminó: ${registro}`);
      return fetch(base + '/').then(() => true, () => false);
    },
    { que: `el arranque del servicio en ${base}` },
  );
  return {
    base,
    direccion: `${direccion}:${puerto}`,
    proceso,
    claves,
    archivoDeClaves,
    registro: () => registro,
    detener: async () => {
      await detener(proceso);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A server of the test's own on `direccion`, reached as a group's is: a token service on
// `direccion`:7790 (flags `banderas`; it hands out this front's LiveKit address and lists the
// LiveKit at `livekitApi`) behind a TLS front of its own on `direccion`:7880/7890, whose 7880
// leads to `livekit` (host:port). Gives the invitation's fields (`invitacion`), the front, and
// the service, which can be stopped and started again behind the same front.
export async function lanzarServidor({
  direccion,
  livekit = '127.0.0.1:7780',
  livekitApi = `http://${livekit}`,
  livekitUrl = `wss://${direccion}:7880`,
  banderas = [],
  entorno = {},
} = {}) {
  const claves = { grupo: claveNueva() };
  const opcionesDelServicio = {
    direccion,
    puerto: 7790,
    claves,
    entorno,
    banderas: ['--livekit-api', livekitApi, '--livekit-url', livekitUrl, ...banderas],
  };
  const servidor = {
    servicio: await lanzarServicio(opcionesDelServicio),
    frente: undefined,
    invitacion: undefined,
    // The service again, with the same flags and keys, behind the same front.
    async arrancarServicio() {
      this.servicio = await lanzarServicio(opcionesDelServicio);
      return this.servicio;
    },
    async cerrar() {
      await this.frente?.parar();
      await this.servicio?.detener();
    },
  };
  try {
    servidor.frente = await lanzarFrente({ direccion, livekit, servicio: `${direccion}:7790`, origenes: ORIGEN });
  } catch (error) {
    await servidor.servicio.detener();
    throw error;
  }
  // With the LiveKit it leads to, whose room API the suites reach directly.
  servidor.invitacion = { ...invitacion(direccion, servidor.frente, claves.grupo), livekitApi };
  return servidor;
}

// A LiveKit server of the test's own (the stack's pinned binary, the stack's
// room settings), signalling on `direccion`:`puerto` (loopback, as a group's
// server has it; a front from `lanzarServidor` leads to it), so that it can be
// stopped and started again without touching the stack.
export async function lanzarLiveKit({ direccion, puerto = 7780, puertoUdp }) {
  const { clave, secreto } = credenciales();
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-livekit-'));
  const config = join(dir, 'livekit.yaml');
  const original = readFileSync(join(raiz, 'config', 'livekit.yaml'), 'utf8');
  const sala = original.slice(original.indexOf('\nroom:'));
  writeFileSync(
    config,
    [
      `port: ${puerto}`,
      `bind_addresses: [${direccion}]`,
      `keys:\n  ${clave}: ${secreto}`,
      'rtc:',
      `  udp_port: ${puertoUdp}`,
      '  tcp_port: 0',
      '  use_external_ip: false',
      // Media on 127.0.0.1, the address loopback really has; a port of its own.
      '  node_ip: 127.0.0.1',
      '  enable_loopback_candidate: true',
      '  ips:\n    includes: [127.0.0.1/32]',
      '  stun_servers: [127.0.0.1:3478]',
      sala,
    ].join('\n'),
  );
  const binario = join(raiz, '.herramientas', 'bin', 'livekit-server');
  const http = `http://${direccion}:${puerto}`;
  const servidor = {
    http,
    // What a front leads its signalling port to.
    direccion: `${direccion}:${puerto}`,
    proceso: null,
    async arrancar() {
      let registro = '';
      const proceso = spawn(binario, ['--config', config], { stdio: ['ignore', 'ignore', 'pipe'] });
      proceso.stderr.on('data', (d) => (registro = (registro + d).slice(-4000)));
      this.proceso = proceso;
      await hasta(
        async () => {
          if (!vivo(proceso)) throw new Error(`LiveKit terminó: ${registro}`);
          return (await fetch(http + '/').then((r) => r.text(), () => '')) === 'OK';
        },
        { ms: 30000, que: `el arranque de LiveKit en ${http}` },
      );
    },
    // At once, as a crash would: no goodbye to anybody.
    async matar() {
      if (this.proceso && vivo(this.proceso)) {
        this.proceso.kill('SIGKILL');
        await terminado(this.proceso);
      }
    },
    // Frozen, as a server stuck for a while: its sockets stay open but nothing answers.
    pausar() {
      this.proceso.kill('SIGSTOP');
    },
    reanudar() {
      this.proceso.kill('SIGCONT');
    },
    async cerrar() {
      await this.matar();
      rmSync(dir, { recursive: true, force: true });
    },
  };
  await servidor.arrancar();
  return servidor;
}

// ---------------------------------------------------------------- the page

const EXTENSIONES = new Set(['.ts', '.vue', '.css', '.html', '.json', '.mjs']);

function fuentes(dir, lista = []) {
  for (const nombre of readdirSync(dir)) {
    if (nombre === 'node_modules' || nombre === 'dist' || nombre.startsWith('.')) continue;
    const ruta = join(dir, nombre);
    if (statSync(ruta).isDirectory()) fuentes(ruta, lista);
    else if (EXTENSIONES.has(extname(nombre)) && !/\.test\.(ts|mjs)$/.test(nombre)) lista.push(ruta);
  }
  return lista.sort();
}

// A Vite build of ui/ in a temporary folder named after its arguments and the sources' hash,
// reused while they are unchanged.
export function construidaEnCache(prefijo, argumentos, entorno = {}) {
  const huella = createHash('sha256').update(JSON.stringify([argumentos, entorno]));
  for (const ruta of fuentes(dirUi)) huella.update(relative(dirUi, ruta)).update(readFileSync(ruta));
  const destino = join(tmpdir(), `${prefijo}${huella.digest('hex').slice(0, 16)}`);
  if (existsSync(join(destino, 'index.html'))) {
    // Marked as used now, so that another run's sweep below leaves it alone.
    const ahora = new Date();
    utimesSync(destino, ahora, ahora);
    return destino;
  }
  // Builds of older sources, left by earlier runs; an hour since their last use leaves those of a
  // running suite alone.
  for (const nombre of readdirSync(tmpdir())) {
    const ruta = join(tmpdir(), nombre);
    if (nombre.startsWith(prefijo) && Date.now() - statSync(ruta).mtimeMs > 3600_000) {
      rmSync(ruta, { recursive: true, force: true });
    }
  }
  const temporal = `${destino}.${process.pid}`;
  execFileSync('npx', ['--no-install', 'vite', 'build', ...argumentos, '--outDir', temporal], {
    cwd: dirUi,
    env: { ...process.env, ...entorno },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    renameSync(temporal, destino);
  } catch {
    // Another run built the same sources meanwhile.
    rmSync(temporal, { recursive: true, force: true });
  }
  return destino;
}

// The test page, built once per set of sources: one build for every server, as a release is;
// which server a page talks to is the invitation typed into its settings.
export function paginaConstruida() {
  return construidaEnCache('moltrex-e2e-pagina-', ['--config', 'e2e/vite.config.mjs']);
}

const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Chromium's own pinning stands for the desktop host's: the certificates whose public keys are
// `pines` (standard base64, as the stack writes them) pass, any other certificate error stops
// the connection.
// A Chromium whose microphone is the WAV file `archivo`, accepting the stack's front.
export const lanzarChromiumConMicrofono = (archivo, opciones) =>
  lanzarChromium([...ARGUMENTOS_DE_CHROMIUM, microfonoDeArchivo(archivo)], opciones);

export const banderaDePines = (pines) => `--ignore-certificate-errors-spki-list=${pines.join(',')}`;

// Chromium with `argumentos`, accepting the fronts whose pins are `pines` (the stack's first
// node when none are given), with `entorno` as its environment.
export function lanzarChromium(
  argumentos = ARGUMENTOS_DE_CHROMIUM,
  { pines = [invitacionDeLaPila().pinBase64], entorno = entornoDeDibujo() } = {},
) {
  // The headless mode comes from the arguments; Playwright adds none of its own then.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: false,
    args: [...argumentos, banderaDePines(pines)],
    env: entorno,
  });
}

export function configuracion(nombre, extra = {}) {
  return {
    nombre,
    microfonoId: 'default',
    altavozId: 'default',
    supresionRuido: true,
    atajoSilenciar: 'Control+KeyM',
    ...extra,
  };
}

// The content-security policy's connections as the desktop host writes them for a server at
// `host`: the token service and LiveKit's signalling (sockets and plain requests), nothing else.
export const conexionesDe = (host) => [`https://${host}:7890`, `wss://${host}:7880`, `https://${host}:7880`];

// Serves the built pages on the origin ORIGEN, each under its own folder name
// (the pages are built with relative asset paths). A real server on loopback:
// the page's fetches to the token service stay within the loopback address space.
// Each document comes with the host's connections for the servers the pages were
// handed invitations of (`admitir(host)`), so that a request anywhere else fails
// here as it would in the host; blob: besides, for the suites' own reads of the
// photos a page shows.
export async function servirPaginas() {
  const { createServer } = await import('node:http');
  const base = tmpdir();
  const hosts = new Set();
  const politica = () => `connect-src 'self' blob: ${[...hosts].flatMap(conexionesDe).join(' ')}`;
  const servidor = createServer((peticion, respuesta) => {
    const camino = decodeURIComponent(new URL(peticion.url, ORIGEN).pathname);
    let archivo = join(base, camino);
    if (camino.endsWith('/')) archivo = join(archivo, 'index.html');
    const dentro = archivo.startsWith(join(base, 'moltrex-e2e-pagina-')) && !camino.includes('..');
    if (!dentro || !existsSync(archivo) || !statSync(archivo).isFile()) {
      respuesta.writeHead(404).end();
      return;
    }
    const cabeceras = { 'content-type': TIPOS[extname(archivo)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (extname(archivo) === '.html') cabeceras['content-security-policy'] = politica();
    respuesta.writeHead(200, cabeceras);
    respuesta.end(readFileSync(archivo));
  });
  await new Promise((resolver, rechazar) => {
    servidor.once('error', (error) =>
      rechazar(new Error(`no se pudo servir la página en ${ORIGEN} (¿otro proceso usa el puerto 1420?): ${error.message}`)),
    );
    servidor.listen(1420, '127.0.0.1', resolver);
  });
  servidor.unref();
  return {
    direccion: (dir) => `${ORIGEN}/${relative(base, dir)}/`,
    admitir: (host) => hosts.add(host),
    cerrar: () =>
      new Promise((resolver) => {
        servidor.close(() => resolver());
        servidor.closeAllConnections();
      }),
  };
}

let servidorDePaginas;

export async function cerrarServidorDePaginas() {
  await servidorDePaginas?.cerrar();
  servidorDePaginas = undefined;
}

// Types the invitation `codigo` into the settings screen's field as a member pastes it, and
// presses "Entrar", which stores it with the settings.
export async function escribirInvitacion(usuario, codigo) {
  const campo = usuario.pagina.locator('#invitacion');
  await campo.fill(codigo);
  await usuario.pagina.getByRole('button', { name: 'Entrar' }).click();
}

// A page in a context of its own, as the user `nombre` with valid settings and
// the invitation of `servidor` (the stack's first node's without one) typed in
// the settings, so that the document then shows the sessions screen.
export async function abrirPagina(navegador, dir, nombre, { contexto = {}, servidor } = {}) {
  servidorDePaginas ??= await servirPaginas();
  const { codigo, host } = deLaPila(servidor);
  servidorDePaginas.admitir(host);
  const ctx = await navegador.newContext(contexto);
  const registro = JSON.stringify(configuracion(nombre));
  await ctx.addInitScript((valor) => localStorage.setItem('moltrex.configuracion', valor), registro);
  const pagina = await ctx.newPage();
  const consola = [];
  pagina.on('console', (m) => consola.push(`${m.type()}: ${m.text()}`));
  pagina.on('pageerror', (e) => consola.push(`pageerror: ${e.message}`));
  const usuario = { pagina, contexto: ctx, nombre, consola, cdp: await ctx.newCDPSession(pagina) };
  await pagina.goto(servidorDePaginas.direccion(dir));
  // With no invitation stored, the settings screen comes first.
  await esperarPantalla(usuario, 'configuracion');
  await escribirInvitacion(usuario, codigo);
  await esperarPantalla(usuario, 'sesiones');
  // The document loaded again, as the desktop host loads it once an invitation is stored: the
  // page then has no user activation from the clicks in the settings, as a member's page after
  // a start has none.
  await pagina.reload();
  await esperarPantalla(usuario, 'sesiones');
  return usuario;
}

// Runs `funcion(argumento)` in the page and gives its JSON result. Unlike
// Playwright's own evaluation (and its locators), this is no user gesture, so
// the page gets no user activation from the test: audio playback can be
// refused as it would be before the user has touched anything.
export async function evaluar(usuario, funcion, argumento) {
  const { result, exceptionDetails } = await usuario.cdp.send('Runtime.evaluate', {
    expression: `(${funcion})(${JSON.stringify(argumento)})`,
    awaitPromise: true,
    returnByValue: true,
  });
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
  return result.value;
}

// ---------------------------------------------------------------- the voices a page receives

// Starts sampling, every `cada` ms, the loudest RMS among the elements that play the other
// people's voices into window.__niveles ({ t, rms }, t on the page's clock); gives how many
// voices it listens to. Voices that arrive later are not heard: call it once they are there.
export function empezarAMedir(u, { cada = 20, tamano = 1024 } = {}) {
  return evaluar(
    u,
    ([periodo, muestrasPorVez]) => {
      const contexto = new AudioContext();
      const analizadores = [...document.querySelectorAll('body > audio')]
        .filter((a) => a.srcObject instanceof MediaStream)
        .map((a) => {
          const analizador = contexto.createAnalyser();
          analizador.fftSize = muestrasPorVez;
          contexto.createMediaStreamSource(a.srcObject).connect(analizador);
          return analizador;
        });
      const muestras = new Float32Array(muestrasPorVez);
      clearInterval(window.__medicion);
      window.__niveles = [];
      window.__medicion = setInterval(() => {
        let maximo = 0;
        for (const analizador of analizadores) {
          analizador.getFloatTimeDomainData(muestras);
          let suma = 0;
          for (const m of muestras) suma += m * m;
          maximo = Math.max(maximo, Math.sqrt(suma / muestras.length));
        }
        window.__niveles.push({ t: performance.now(), rms: maximo });
      }, periodo);
      return analizadores.length;
    },
    [cada, tamano],
  );
}

// The page's clock, to take moments on the same clock as its samples.
export const relojDe = (u) => evaluar(u, () => performance.now());

// The samples' RMS values taken from `desde` until before `hasta` (page clock).
export const nivelesEntre = (u, desde, hasta) =>
  evaluar(u, ([d, h]) => window.__niveles.filter((n) => n.t >= d && n.t < h).map((n) => n.rms), [desde, hasta]);

// The share of `niveles` above `umbral`.
export const parteSobre = (niveles, umbral) => niveles.filter((rms) => rms > umbral).length / Math.max(1, niveles.length);

// Calls an operation of the page's call session.
export function llamar(usuario, operacion, ...argumentos) {
  return evaluar(usuario, ([op, args]) => window.moltrexPrueba.llamada[op](...args), [operacion, argumentos]);
}

export function pantalla(usuario) {
  return evaluar(usuario, () => document.querySelector('[data-pantalla]')?.getAttribute('data-pantalla') ?? null);
}

export function esperarPantalla(usuario, nombre, ms = 10000) {
  return hasta(async () => (await pantalla(usuario)) === nombre, { ms, que: `la pantalla ${nombre} (${usuario.nombre})` });
}

// Leaves any room (so that the server forgets the user at once) and closes the context.
export async function cerrarPagina(usuario) {
  if (!usuario) return;
  try {
    await llamar(usuario, 'salir');
  } catch {
    // The page may be gone already.
  }
  await usuario.contexto.close();
}

export function instantanea(usuario) {
  return llamar(usuario, 'instantanea');
}

// Waits until the user's snapshot passes `condicion`, and gives that snapshot.
export function esperarEstado(usuario, condicion, { ms = 10000, que = 'el estado esperado' } = {}) {
  return hasta(async () => {
    const estado = await instantanea(usuario);
    return condicion(estado) ? estado : false;
  }, { ms, que: `${que} (${usuario.nombre})` });
}

// What `usuario` receives of `nombre`'s microphone: whether it is subscribed, and its receiver's
// packets and audio energy so far (null without a track), to tell a call that carries no sound
// from one whose sound the server does not count as speech.
export const loQueLlegaDe = (usuario, nombre) =>
  evaluar(usuario, async (quien) => {
    const sala = window.moltrexPrueba.llamada.salaEnCurso();
    const persona = [...(sala?.remoteParticipants.values() ?? [])].find((p) => p.name === quien);
    const publicacion = persona?.getTrackPublication('microphone');
    const receptor = publicacion?.track?.receiver;
    let recibido = null;
    for (const r of receptor ? (await receptor.getStats()).values() : []) {
      if (r.type === 'inbound-rtp') recibido = { paquetes: r.packetsReceived, energia: r.totalAudioEnergy };
    }
    return { presente: !!persona, publicado: !!publicacion, suscrito: !!publicacion?.isSubscribed, recibido };
  }, nombre);

// Waits until `usuario` hears `nombre` from now on: some broadcast shows that person's level up.
// The level is the media server's, which counts someone as speaking only when their sound is
// above its threshold for 40 % of a 400 ms window: `nombre` must speak with a voice (VOZ,
// OTRA_VOZ), never the fake device's beep, a 20 ms click every 500 ms that passes only by
// accident. Nor may two people who are to be heard speak alike (see VOZ).
export async function oyeA(usuario, nombre, ms = 20000) {
  const desde = await evaluar(usuario, () => performance.now());
  try {
    await hasta(
      () =>
        evaluar(usuario, ([t, quien]) =>
          window.moltrexPrueba.difusiones.some(
            (d) => d.t > t && d.estado.participantes.some((p) => !p.esLocal && p.nombre === quien && p.nivel > 0),
          ),
        [desde, nombre]),
      { ms, que: `el nivel de ${nombre} (${usuario.nombre})` },
    );
  } catch (error) {
    const llega = await loQueLlegaDe(usuario, nombre).catch((e) => e.message);
    error.message += `; lo que llega: ${JSON.stringify(llega)}`;
    throw error;
  }
}

// The row of the session whose host is `anfitrion`.
export function filaDe(usuario, anfitrion) {
  return usuario.pagina.locator('li.sesion', { has: usuario.pagina.locator('b', { hasText: anfitrion }) });
}

// Opens a new channel from the sessions screen and waits for the call screen.
export async function abrirCanal(usuario) {
  await usuario.pagina.getByRole('button', { name: 'Abrir un canal' }).click();
  await esperarPantalla(usuario, 'llamada');
  const estado = await esperarEstado(usuario, (e) => e.conectada && e.sala !== '', { que: 'la sala abierta' });
  return estado.sala;
}

// Joins `usuario` to the listed channel whose host is named `anfitrion`, from its sessions
// screen, and waits until the call holds `cuantos` people.
export async function entrarEn(usuario, anfitrion, cuantos) {
  const fila = filaDe(usuario, anfitrion);
  await fila.waitFor({ timeout: 10000 });
  await fila.getByRole('button', { name: 'Entrar' }).click();
  await esperarEstado(usuario, (e) => e.conectada && e.participantes.length === cuantos, { ms: 20000, que: `los ${cuantos}` });
}

// A call made from the sessions screens: `crear(nombre)` opens a page per name, the first opens
// a channel and the others join it one by one; gives the users in the order of `nombres`.
export async function llamadaDesdeSesiones(crear, nombres) {
  const usuarios = [];
  for (const nombre of nombres) {
    const u = await crear(nombre);
    if (usuarios.length === 0) await abrirCanal(u);
    else await entrarEn(u, usuarios[0].nombre, usuarios.length + 1);
    usuarios.push(u);
  }
  return usuarios;
}

// The desktop host (tests/escritorio/entorno.mjs) as `nombre`, in a channel of its own: valid
// settings (with `ajustes` over them, and the voice choices `voz` when given), the sessions
// screen, then "Abrir un canal", pressed by `abrir` (through the page unless a test presses it
// for real).
export async function abrirCanalEnEscritorio(escritorio, nombre, { abrir, ajustes = {}, voz } = {}) {
  const guardarVoz = voz ? `localStorage.setItem('moltrex.voz', ${JSON.stringify(JSON.stringify(voz))});` : '';
  await escritorio.evaluar(
    `localStorage.setItem('moltrex.configuracion', ${JSON.stringify(JSON.stringify(configuracion(nombre, ajustes)))}); ${guardarVoz} location.reload(); true`,
  );
  await hasta(() => escritorio.evaluar(`!!document.querySelector('[data-pantalla="sesiones"]')`), { ms: 20000, que: 'las sesiones' });
  if (abrir) await abrir();
  else await escritorio.evaluar(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Abrir un canal').click(); true`);
  await hasta(() => escritorio.evaluar(`document.querySelectorAll('li.fila').length === 1`), { ms: 20000, que: 'la llamada' });
}

// Names unique to one run, so that rows and rooms of other runs never match.
export function nombreUnico(base) {
  return `${base}${Math.random().toString(36).slice(2, 6)}`;
}

// A token from the service of `servidor` (the stack's without one), as the page would get it.
export async function token(nombre, sala, servidor) {
  const consulta = new URLSearchParams({ nombre, ...(sala ? { sala } : {}) });
  const r = await alServicio(`/token?${consulta}`, { servidor });
  assert.equal(r.estado, 200, r.cuerpo);
  return JSON.parse(r.cuerpo);
}

// Joins through the call session itself, with a given token reply; `ajustes` changes the
// capture options (voice processing on, as the settings give it by default).
export function conectarCon(u, { url, token }, ajustes = {}) {
  const captura = {
    deviceId: 'default',
    echoCancellation: true,
    noiseSuppression: true,
    autoGainControl: false,
    voiceIsolation: false,
    ...ajustes,
  };
  return llamar(u, 'conectar', { url, token, captura, altavozId: 'default' });
}

// The usual frame of a browser suite, as hooks of the file that calls it: the stack, the page,
// one Chromium that accepts the stack's front (with the WAV file `microfono` as its microphone
// when given), and, at the end, every page opened through
// `usuario` closed with the browser and the pages' server. `usuario(nombre, { dir, nav,
// servidor })` opens one more page as `nombre`, of another build, in another browser or with
// the invitation of another server when asked.
// `arrancar(suite)` runs before the browser starts and gives the servers of the file's own
// (`lanzarServidor`'s invitations), whose fronts the browser then accepts too; `preparar(suite)`
// runs once the browser is up (the root hooks of a file run at once, not one after another, so
// a hook of the file itself could not count on the browser).
export function suiteDeNavegador({ arrancar = async () => [], preparar = async () => {}, microfono } = {}) {
  const suite = { navegador: undefined, pagina: undefined, abiertas: [], pines: [] };
  const conVoz = new Map();
  suite.conVoz = (archivo) => {
    if (!conVoz.has(archivo)) conVoz.set(archivo, lanzarChromiumConMicrofono(archivo, { pines: suite.pines }));
    return conVoz.get(archivo);
  };
  suite.usuario = async (nombre, { dir = suite.pagina, nav = suite.navegador, servidor } = {}) => {
    const u = await abrirPagina(nav, dir, nombre, { servidor });
    suite.abiertas.push(u);
    return u;
  };
  before(async () => {
    asegurarPila();
    suite.pagina = paginaConstruida();
    const propios = await arrancar(suite);
    suite.pines = [invitacionDeLaPila().pinBase64, ...propios.map((s) => s.pinBase64)];
    const opciones = { pines: suite.pines };
    suite.navegador = await (microfono ? lanzarChromiumConMicrofono(microfono, opciones) : lanzarChromium(ARGUMENTOS_DE_CHROMIUM, opciones));
    await preparar(suite);
  });
  after(async () => {
    for (const u of suite.abiertas) await cerrarPagina(u);
    await suite.navegador?.close();
    for (const navegador of conVoz.values()) await (await navegador.catch(() => null))?.close();
    await cerrarServidorDePaginas();
  });
  return suite;
}

// The desktop host's environment for the stack: its invitation handed over as the development
// override, as scripts/abrir.sh does.
export const entornoDeLaPila = (extra = {}) => ({ MOLTREX_INVITACION: invitacionDeLaPila().codigo, ...extra });

// ---------------------------------------------------------------- the chat

// The messages of the user's chat panel as they read: author, then the text or the photo's hash.
// The colour at (fx, fy), as parts of its size, of the frame the open share's plate shows `u`;
// null before a frame is there.
export const colorEnLaEmision = (u, fx = 0.5, fy = 0.5) =>
  evaluar(
    u,
    ([x, y]) => {
      const video = document.querySelector('.abierta video');
      if (!video || video.videoWidth === 0) return null;
      const lienzo = new OffscreenCanvas(video.videoWidth, video.videoHeight);
      const contexto = lienzo.getContext('2d');
      contexto.drawImage(video, 0, 0);
      return [...contexto.getImageData(Math.floor(video.videoWidth * x), Math.floor(video.videoHeight * y), 1, 1).data.slice(0, 3)];
    },
    [fx, fy],
  );

// Whether two colours are alike after a video codec: each channel within `tolerancia`.
export const parecido = (color, esperado, tolerancia = 24) => color.every((c, i) => Math.abs(c - esperado[i]) <= tolerancia);

export const mensajesDelChat = (u) =>
  evaluar(u, async () => {
    const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
    const lista = [];
    for (const li of document.querySelectorAll('ol.mensajes li.msg')) {
      const img = li.querySelector('img.foto');
      const autor = li.querySelector('b').textContent;
      if (!img) lista.push(`${autor}: ${li.querySelector('.texto').textContent}`);
      else lista.push(`${autor}: foto ${hex(await crypto.subtle.digest('SHA-256', await (await fetch(img.src)).arrayBuffer()))}`);
    }
    return lista;
  });

export async function escribirEnElChat(u, texto) {
  const entrada = u.pagina.getByRole('textbox', { name: 'Mensaje' });
  await entrada.fill(texto);
  await entrada.press('Enter');
}

// ---------------------------------------------------------------- images for the chat

// A PNG of `ancho`×`alto` made by ImageMagick: a gradient between two colours, or noise (which
// does not compress: about 3 bytes a pixel).
export function imagenPng(ancho, alto, { ruido = false, de = '#e5a93c', a = '#101113' } = {}) {
  const dibujo = ruido ? ['xc:', '+noise', 'Random'] : [`gradient:${de}-${a}`];
  return execFileSync('convert', ['-size', `${ancho}x${alto}`, ...dibujo, '-depth', '8', '-strip', 'png:-'], { maxBuffer: 64 << 20 });
}

// Pastes the PNG `bytes` into the user's chat composer, as a paste event with the file on the
// clipboard; gives the page's Date.now() at the paste.
export function pegarImagen(usuario, nombre, bytes) {
  return evaluar(
    usuario,
    ([nombre, datos]) => {
      const portapapeles = new DataTransfer();
      portapapeles.items.add(new File([new Uint8Array(datos)], nombre, { type: 'image/png' }));
      const entrada = document.querySelector('input[aria-label="Mensaje"]');
      const ahora = Date.now();
      entrada.dispatchEvent(new ClipboardEvent('paste', { clipboardData: portapapeles, bubbles: true, cancelable: true }));
      return ahora;
    },
    [nombre, [...bytes]],
  );
}
