// The page the browser suites and benchmarks load: ui/ built by Vite (once per set of sources),
// served on the origin the stack's token service lets in, with the content-security policy's
// connections the desktop host would give it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, renameSync, rmSync, statSync, utimesSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, relative } from 'node:path';
import { raiz } from './ayudas.mjs';

export const dirUi = join(raiz, 'ui');
// The page's origin: one that the stack's token service lets in (scripts/pila.sh).
export const ORIGEN = 'http://localhost:1420';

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

const TIPOS = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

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

// One page server for the whole process, started by the first page that needs it.
let servidorDePaginas;

// The address of the built page `dir` on that server, whose documents then let the page reach
// the server at `host`.
export async function direccionDeLaPagina(dir, host) {
  servidorDePaginas ??= await servirPaginas();
  servidorDePaginas.admitir(host);
  return servidorDePaginas.direccion(dir);
}

export async function cerrarServidorDePaginas() {
  await servidorDePaginas?.cerrar();
  servidorDePaginas = undefined;
}

// Serves the folder `carpeta` on 127.0.0.1 (a secure context) at a free port, each answer with the
// content-security policy `politica` when one is given. Gives { url, cerrar }.
export async function servirCarpeta(carpeta, { politica } = {}) {
  const servidor = createServer((peticion, respuesta) => {
    const camino = decodeURIComponent(new URL(peticion.url, 'http://x').pathname);
    const archivo = join(carpeta, camino === '/' ? 'index.html' : camino);
    if (camino.includes('..') || !existsSync(archivo) || !statSync(archivo).isFile()) {
      respuesta.writeHead(404).end();
      return;
    }
    const cabeceras = { 'content-type': TIPOS[extname(archivo)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (politica) cabeceras['content-security-policy'] = politica;
    respuesta.writeHead(200, cabeceras);
    respuesta.end(readFileSync(archivo));
  });
  await new Promise((resolver) => servidor.listen(0, '127.0.0.1', resolver));
  return {
    url: `http://127.0.0.1:${servidor.address().port}/`,
    cerrar: () =>
      new Promise((resolver) => {
        servidor.close(() => resolver());
        servidor.closeAllConnections();
      }),
  };
}
