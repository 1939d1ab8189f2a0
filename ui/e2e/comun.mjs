// The page suites' own steps: a page of the test build opened as a member with valid settings
// and an invitation typed in, what the page shows (its screens, its call session's snapshots, the
// voices it plays), what a person does in it (opening and joining channels, the chat), and the
// usual frame of a browser suite. The servers, the browser and the page's build are the harness's
// (tests/comun/).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before } from 'node:test';
import { asegurarPila, hasta } from '../../tests/comun/ayudas.mjs';
import { ARGUMENTOS_DE_CHROMIUM, lanzarChromium, lanzarChromiumConMicrofono } from '../../tests/comun/chromium.mjs';
import { invitacionDeLaPila, pedirConClave } from '../../tests/comun/frente.mjs';
import { cerrarServidorDePaginas, direccionDeLaPagina, ORIGEN, paginaConstruida } from '../../tests/comun/paginaDePrueba.mjs';

// ---------------------------------------------------------------- the servers as the page reaches them

// A server as a member reaches it: the fields of its invitation (tests/comun/frente.mjs,
// `invitacionDeLaPila`, `invitacion`): { codigo, host, pin, pinBase64, clave, servicio, livekit },
// and the front's certificate when it is at hand. Without one, the stack's first node.
const deLaPila = (servidor) => servidor ?? invitacionDeLaPila();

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

// ---------------------------------------------------------------- the page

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
  const { codigo, host } = deLaPila(servidor);
  const direccion = await direccionDeLaPagina(dir, host);
  const ctx = await navegador.newContext(contexto);
  const registro = JSON.stringify(configuracion(nombre));
  await ctx.addInitScript((valor) => localStorage.setItem('moltrex.configuracion', valor), registro);
  const pagina = await ctx.newPage();
  const consola = [];
  pagina.on('console', (m) => consola.push(`${m.type()}: ${m.text()}`));
  pagina.on('pageerror', (e) => consola.push(`pageerror: ${e.message}`));
  const usuario = { pagina, contexto: ctx, nombre, consola, cdp: await ctx.newCDPSession(pagina) };
  await pagina.goto(direccion);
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
  return hasta(
    async () => {
      const estado = await instantanea(usuario);
      return condicion(estado) ? estado : false;
    },
    { ms, que: `${que} (${usuario.nombre})` },
  );
}

// What `usuario` receives of `nombre`'s microphone: whether it is subscribed, and its receiver's
// packets and audio energy so far (null without a track), to tell a call that carries no sound
// from one whose sound the server does not count as speech.
export const loQueLlegaDe = (usuario, nombre) =>
  evaluar(
    usuario,
    async (quien) => {
      const sala = window.moltrexPrueba.llamada.salaEnCurso();
      const persona = [...(sala?.remoteParticipants.values() ?? [])].find((p) => p.name === quien);
      const publicacion = persona?.getTrackPublication('microphone');
      const receptor = publicacion?.track?.receiver;
      let recibido = null;
      for (const r of receptor ? (await receptor.getStats()).values() : []) {
        if (r.type === 'inbound-rtp') recibido = { paquetes: r.packetsReceived, energia: r.totalAudioEnergy };
      }
      return { presente: !!persona, publicado: !!publicacion, suscrito: !!publicacion?.isSubscribed, recibido };
    },
    nombre,
  );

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
        evaluar(
          usuario,
          ([t, quien]) =>
            window.moltrexPrueba.difusiones.some(
              (d) => d.t > t && d.estado.participantes.some((p) => !p.esLocal && p.nombre === quien && p.nivel > 0),
            ),
          [desde, nombre],
        ),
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
    suite.navegador = await (microfono
      ? lanzarChromiumConMicrofono(microfono, opciones)
      : lanzarChromium(ARGUMENTOS_DE_CHROMIUM, opciones));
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

// The page's snapshot with no call in progress (the keys in the engine's order, for suites that
// compare its text).
export const estadoVacio = Object.freeze({
  conectada: false,
  reconectando: false,
  cortada: false,
  retirada: false,
  audioBloqueado: false,
  ensordecido: false,
  compuertaAbierta: false,
  avisoDeVoz: '',
  sinMicrofono: false,
  sala: '',
  avisoDeVuelta: '',
  participantes: [],
});
