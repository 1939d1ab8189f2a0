// LiveKit as the suites reach it besides the app: its own API on loopback (the front lets only
// the signalling through), the room service with an admin token of the development pair, and a
// LiveKit of a suite's own that can be stopped, frozen and started again without touching the
// stack.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { credenciales, firmarJwt, hasta, raiz, terminado, vivo } from './ayudas.mjs';
import { invitacionDeLaPila } from './frente.mjs';

// The stack's LiveKit API on loopback, for checks that are LiveKit's and not the service's.
export const livekitHttp = 'http://127.0.0.1:7780';

// LiveKit's own check of a join token, without opening a connection.
export async function validarEnLiveKit(token) {
  const r = await fetch(`${livekitHttp}/rtc/validate?access_token=${encodeURIComponent(token)}`);
  return { estado: r.status, cuerpo: await r.text() };
}

// LiveKit's room API (Twirp JSON) with an admin token of the development pair, on the loopback
// port of the LiveKit behind `servidor` (an invitation's fields: the stack's first node without
// one; a server of a suite's own names its own `livekitApi`).
export async function apiDeSalas(metodo, cuerpo, { servidor } = {}) {
  const s = servidor ?? invitacionDeLaPila();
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

// A LiveKit server of the suite's own (the stack's pinned binary, the stack's
// room settings), signalling on `direccion`:`puerto` (loopback, as a group's
// server has it; a front from servicio.mjs's lanzarServidor leads to it), so that
// it can be stopped and started again without touching the stack.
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
