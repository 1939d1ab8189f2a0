// A private sound server for a suite, as a desktop session has it (a session bus, PipeWire,
// WirePlumber, the PulseAudio layer): tests/sonido/servidor-de-sonido.sh in a folder of its own,
// and the environment by which programs reach it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { raiz } from './ayudas.mjs';

export class ServidorDeSonido {
  static async arrancar(carpeta) {
    mkdirSync(carpeta, { recursive: true, mode: 0o700 });
    execFileSync('sh', [join(raiz, 'tests', 'sonido', 'servidor-de-sonido.sh'), carpeta], { stdio: ['ignore', 'inherit', 'inherit'] });
    const servidor = new ServidorDeSonido();
    servidor.carpeta = carpeta;
    servidor.entorno = {
      XDG_RUNTIME_DIR: carpeta,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(carpeta, 'bus')}`,
      PULSE_SERVER: `unix:${join(carpeta, 'pulse', 'native')}`,
    };
    return servidor;
  }

  async cerrar() {
    const procesos = readFileSync(join(this.carpeta, 'procesos'), 'utf8').split('\n').filter(Boolean).map(Number);
    for (const pid of procesos.reverse()) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // Gone already.
      }
    }
  }
}
