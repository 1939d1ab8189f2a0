// What the GNOME suites and benches share: the session's Python helpers driven line by line, and
// the app's desktop entry, by which the portal knows the host.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { entornoDeDibujo, hasta, raiz, vivo } from '../../comun/ayudas.mjs';

// evdev codes of the keys the suites press.
export const TECLA = { V: 47, M: 50, CONTROL_IZQUIERDO: 29 };

// A helper of the session's that answers one line per order given on its standard input.
export function ayudante(guion, argumentos = []) {
  const proceso = spawn('python3', [join(raiz, 'tests', 'wayland', 'gnome', guion), ...argumentos], {
    env: entornoDeDibujo(),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lineas = [];
  createInterface({ input: proceso.stdout }).on('line', (linea) => lineas.push(linea));
  return {
    proceso,
    lineas,
    // The next line that starts with `inicio`, with the ones before it dropped.
    esperar: (inicio, ms = 20000) =>
      hasta(
        () => {
          if (!vivo(proceso)) throw new Error(`${guion} terminó`);
          const i = lineas.findIndex((l) => l.startsWith(inicio));
          return i < 0 ? null : lineas.splice(0, i + 1).pop();
        },
        { ms, que: `«${inicio}» de ${guion}` },
      ),
    orden: async (texto, ms) => {
      proceso.stdin.write(`${texto}\n`);
      const respuesta = await hasta(() => lineas.find((l) => l.startsWith('ok') || l.startsWith('error')), { ms, que: `la respuesta a «${texto}»` });
      lineas.splice(lineas.indexOf(respuesta), 1);
      if (!respuesta.startsWith('ok')) throw new Error(`${guion}: ${respuesta}`);
      return respuesta;
    },
  };
}


// The portal knows a host app by its installed desktop file, whose program must exist: the
// package's entry, with `ejecutable` as its program, among the user's applications.
export function instalarEntradaDeEscritorio(ejecutable) {
  const aplicaciones = join(process.env.HOME, '.local', 'share', 'applications');
  mkdirSync(aplicaciones, { recursive: true });
  const entrada = readFileSync(join(raiz, 'empaquetado', 'com.dorvel.moltrex.desktop'), 'utf8');
  writeFileSync(join(aplicaciones, 'com.dorvel.moltrex.desktop'), entrada.replace(/^Exec=.*$/m, `Exec=${ejecutable}`));
}
