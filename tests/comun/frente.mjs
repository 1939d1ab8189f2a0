// The TLS front as the Node suites meet it: the local stack's invitation, a front of a suite's own
// in front of its own LiveKit or token service, and an https client that trusts exactly the
// pinned certificate and sends the group key. Node's own modules only.
import { execFileSync, spawn } from 'node:child_process';
import { X509Certificate, createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { connect } from 'node:tls';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { detener, dirPila, hasta, raiz, vivo } from './ayudas.mjs';

const INVITACION = join(raiz, 'scripts', 'invitacion.sh');
const FRENTE = join(raiz, 'scripts', 'frente.sh');
// Debian keeps nginx in /usr/sbin, which a user's PATH may not have.
export const NGINX = existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';

// An invitation's line for a front (`pin`, base64url) and a key.
export const codigoDeInvitacion = (host, pin, clave) => `moltrex1/${host}/${pin}/${clave}`;

// The invitation fields for a front of `host` (its pin, and its certificate when it is at hand)
// and a key: { codigo, host, pin, pinBase64, certificado, clave, servicio, livekit }.
export function invitacion(host, { pin, pinBase64 = Buffer.from(pin, 'base64url').toString('base64'), certificado }, clave) {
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

// moltrex1/<host>/<pin>/<clave>, as printed ("invitación: ..." accepted) → its parts.
export function leerInvitacion(texto) {
  const codigo = texto.trim().replace(/^invitación:\s*/, '');
  const m = codigo.match(/^moltrex1\/([^/]+)\/([A-Za-z0-9_-]{43})\/([A-Za-z0-9_-]{43})$/);
  if (!m) throw new Error(`no es una invitación: ${JSON.stringify(texto)}`);
  const [, host, pin, clave] = m;
  const { certificado: _ninguno, ...partes } = invitacion(host, { pin }, clave);
  return partes;
}

// The local stack's invitation for node 1 or 2 (scripts/pila.sh start writes it), with the
// front's certificate: `certificado` (PEM text) and `archivoCertificado` (its path).
export function invitacionDeLaPila(nodo = 1) {
  const sufijo = nodo === 1 ? '' : `-${nodo}`;
  const invitacion = leerInvitacion(readFileSync(join(dirPila, `invitacion${sufijo}`), 'utf8'));
  const archivoCertificado = join(dirPila, `certificado${sufijo}.pem`);
  return { ...invitacion, archivoCertificado, certificado: readFileSync(archivoCertificado, 'utf8') };
}

// SHA-256 of a certificate's DER SubjectPublicKeyInfo, base64url without padding.
export function pinDe(certificado) {
  const x509 = certificado instanceof X509Certificate ? certificado : new X509Certificate(certificado);
  return createHash('sha256').update(x509.publicKey.export({ type: 'spki', format: 'der' })).digest('base64url');
}

// A new certificate for `direccion` made the way the stack makes its own (scripts/invitacion.sh).
export function certificadoNuevo(direccion, dir) {
  const certificado = join(dir, 'certificado.pem');
  const clave = join(dir, 'clave-certificado.pem');
  execFileSync('bash', [INVITACION, 'certificado', direccion, '30', certificado, clave]);
  return { archivoCertificado: certificado, archivoClave: clave, certificado: readFileSync(certificado, 'utf8') };
}

// An authority, and a certificate it signs for the address `direccion` (an IP), in `dir`: what
// a company's TLS inspection or a public certificate for the invitation's name stands for.
export function certificadoDeUnaAutoridad(direccion, dir) {
  const en = (nombre) => join(dir, nombre);
  const openssl = (...argumentos) => execFileSync('openssl', argumentos, { stdio: 'pipe' });
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2',
    '-subj', '/CN=Autoridad de pruebas', '-keyout', en('autoridad.key'), '-out', en('autoridad.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', `/CN=${direccion}`,
    '-keyout', en('clave-certificado.pem'), '-out', en('peticion.csr'));
  writeFileSync(en('extensiones.cnf'), `subjectAltName=IP:${direccion}\nextendedKeyUsage=serverAuth\n`);
  openssl('x509', '-req', '-in', en('peticion.csr'), '-CA', en('autoridad.pem'), '-CAkey', en('autoridad.key'),
    '-CAcreateserial', '-days', '2', '-extfile', en('extensiones.cnf'), '-out', en('certificado.pem'));
  return {
    autoridad: en('autoridad.pem'),
    archivoCertificado: en('certificado.pem'),
    archivoClave: en('clave-certificado.pem'),
    certificado: readFileSync(en('certificado.pem'), 'utf8'),
  };
}

// The authority in `archivo` trusted for servers in the NSS store of the user whose home is
// `casa`, where the engine looks.
export function confiarEnAutoridad(casa, archivo) {
  const almacen = join(casa, '.pki', 'nssdb');
  mkdirSync(almacen, { recursive: true });
  execFileSync('certutil', ['-N', '-d', `sql:${almacen}`, '--empty-password']);
  execFileSync('certutil', ['-A', '-d', `sql:${almacen}`, '-n', 'autoridad de pruebas', '-t', 'C,,', '-i', archivo]);
}

// An nginx front of its own (config/frente.conf.in, rendered by scripts/frente.sh) on
// `direccion`:`puertoLivekit`/`puertoServicio`, in front of `livekit` and `servicio`
// ('host:port'), with a fresh certificate for `direccion` (or the one given as
// { archivoCertificado, archivoClave }) and, with `secreto` (a file, scripts/frente.sh
// --secreto-archivo), the secret it shows the service, and with `origenes` ('A[,B]', the service's
// list) the pages that may read its own refusals. Resolves once both ports complete a TLS
// handshake.
export async function lanzarFrente({
  direccion = '127.0.0.1',
  livekit,
  servicio,
  puertoLivekit = 7880,
  puertoServicio = 7890,
  peticiones,
  certificado: dado,
  secreto,
  origenes,
} = {}) {
  if (!livekit || !servicio) throw new Error('lanzarFrente: faltan livekit y servicio (host:puerto)');
  const dir = mkdtempSync(join(tmpdir(), 'moltrex-frente-'));
  const { archivoCertificado, archivoClave } = dado ?? certificadoNuevo(direccion, dir);
  const certificado = readFileSync(archivoCertificado, 'utf8');
  const argumentos = ['propio', '--dir', dir, '--escucha', direccion, '--livekit', livekit, '--servicio', servicio,
    '--certificado', archivoCertificado, '--clave-certificado', archivoClave,
    '--puerto-livekit', String(puertoLivekit), '--puerto-servicio', String(puertoServicio)];
  if (peticiones) argumentos.push('--peticiones', String(peticiones));
  if (secreto) argumentos.push('--secreto-archivo', secreto);
  if (origenes) argumentos.push('--origenes', origenes);
  execFileSync('bash', [FRENTE, ...argumentos]);
  const host = direccion.replace(/^\[|\]$/g, '');
  const arrancar = async () => {
    const proceso = spawn(NGINX, ['-p', dir, '-e', join(dir, 'errores.log'), '-c', join(dir, 'nginx.conf')], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let registro = '';
    proceso.stderr.on('data', (d) => (registro += d));
    try {
      await hasta(async () => {
        if (!vivo(proceso)) throw new Error(`nginx terminó: ${registro}${leerSiHay(join(dir, 'errores.log'))}`);
        await certificadoServido(host, puertoLivekit);
        await certificadoServido(host, puertoServicio);
        return true;
      }, { que: `el arranque del frente en ${direccion}`, ms: 15000 });
    } catch (error) {
      await detener(proceso);
      throw error;
    }
    return proceso;
  };
  let proceso;
  try {
    proceso = await arrancar();
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  const pin = pinDe(certificado);
  return {
    pin,
    pinBase64: Buffer.from(pin, 'base64url').toString('base64'),
    certificado,
    archivoCertificado,
    dir,
    proceso,
    servicio: `https://${direccion}:${puertoServicio}`,
    livekit: `wss://${direccion}:${puertoLivekit}`,
    registroDeErrores: () => leerSiHay(join(dir, 'errores.log')),
    // Stopped, every connection through it cut, and started again with the same certificate
    // once `ms` have passed.
    async reiniciar(ms = 0) {
      await detener(this.proceso);
      await new Promise((listo) => setTimeout(listo, ms));
      this.proceso = await arrancar();
    },
    async parar() {
      await detener(this.proceso);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function leerSiHay(archivo) {
  try {
    return readFileSync(archivo, 'utf8');
  } catch {
    return '';
  }
}

// The certificate a TLS server on host:port presents (no trust decided, nothing sent).
export function certificadoServido(host, puerto) {
  return new Promise((resolver, rechazar) => {
    const socket = connect({ host, port: puerto, servername: undefined, rejectUnauthorized: false }, () => {
      const x509 = socket.getPeerX509Certificate();
      socket.destroy();
      resolver(x509);
    });
    socket.once('error', rechazar);
    socket.setTimeout(5000, () => socket.destroy(new Error(`sin respuesta TLS de ${host}:${puerto}`)));
  });
}

// An https request that trusts exactly one certificate: `certificado` (PEM) as the only CA, or
// `pin`, the SPKI digest the server's certificate must have (checked on a first handshake that
// sends nothing; a mismatch rejects before any request is made). `clave` goes as the bearer.
// Resolves with { estado, cabeceras, cuerpo } (cuerpo as text).
export async function pedirConClave(url, { clave, pin, certificado, metodo = 'GET', cabeceras = {}, cuerpo, ms = 10000 } = {}) {
  const destino = new URL(url);
  const host = destino.hostname.replace(/^\[|\]$/g, '');
  let ca = certificado;
  if (!ca) {
    if (!pin) throw new Error('pedirConClave: hace falta el certificado o el pin');
    const servido = await certificadoServido(host, Number(destino.port || 443));
    const suyo = pinDe(servido);
    if (suyo !== pin) throw new Error(`el certificado de ${destino.host} no coincide con el pin (${suyo} ≠ ${pin})`);
    ca = servido.toString();
  }
  const todas = { ...cabeceras };
  if (clave !== undefined) todas.authorization = `Bearer ${clave}`;
  return new Promise((resolver, rechazar) => {
    const peticion = request(url, { method: metodo, headers: todas, ca, agent: false, timeout: ms }, (respuesta) => {
      const trozos = [];
      respuesta.on('data', (d) => trozos.push(d));
      respuesta.on('end', () =>
        resolver({ estado: respuesta.statusCode, cabeceras: respuesta.headers, cuerpo: Buffer.concat(trozos).toString('utf8') }),
      );
      respuesta.on('error', rechazar);
    });
    peticion.on('timeout', () => peticion.destroy(new Error(`${metodo} ${url}: sin respuesta en ${ms} ms`)));
    peticion.on('error', rechazar);
    peticion.end(cuerpo);
  });
}
