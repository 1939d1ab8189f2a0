// A desktop host for measuring: the development build's own objects (build/desarrollo), linked
// with the measuring page embedded in place of the product's page, and with the page's policy
// taking extra script-src sources from SUPRESION_GUIONES at start-up, so that one binary tries
// each policy under the host's own scheme and engine. Nothing of the product's build changes.
//
//   node bench/supresion/anfitrion.mjs [salida]      (prints the binary's path)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { raiz } from '../../tests/comun/ayudas.mjs';
import { construirPagina } from './comun.mjs';

const compilacion = process.env.MOLTREX_BUILD ?? join(raiz, 'build', 'desarrollo');

export async function construirAnfitrion(salida = join(tmpdir(), 'moltrex-bench-supresion')) {
  mkdirSync(salida, { recursive: true });
  const pagina = await construirPagina(join(salida, 'pagina'));
  const c = (...argumentos) => execFileSync('nice', ['c++', ...argumentos], { stdio: 'inherit' });

  execFileSync(join(compilacion, 'src', 'incrustar'), [pagina, join(salida, 'documentos.cpp'), '5'], { stdio: 'ignore' });
  c('-std=c++20', '-I', join(raiz, 'src', 'nucleo'), '-c', join(salida, 'documentos.cpp'), '-o', join(salida, 'documentos.o'));

  // The product's policy with the sources of SUPRESION_GUIONES (separated by spaces) added.
  const politica = readFileSync(join(raiz, 'src', 'nucleo', 'politica.cpp'), 'utf8');
  const linea = `    std::vector<std::string> guiones{"'self'", "'wasm-unsafe-eval'", "blob:"};\n`;
  if (!politica.includes(linea)) throw new Error('politica.cpp cambió: no se encuentra la lista de script-src');
  const variante = politica
    .replace('#include <algorithm>\n', '#include <algorithm>\n#include <cstdlib>\n#include <sstream>\n')
    .replace(
      linea,
      linea +
        '    if (const char* extra = std::getenv("SUPRESION_GUIONES")) {\n' +
        '        std::istringstream fuentes(extra);\n' +
        '        for (std::string fuente; fuentes >> fuente;) guiones.push_back(fuente);\n' +
        '    }\n',
    );
  writeFileSync(join(salida, 'politica.cpp'), variante);
  c('-std=c++20', '-I', join(raiz, 'src', 'nucleo'), '-c', join(salida, 'politica.cpp'), '-o', join(salida, 'politica.o'));

  // The product's link line, with the two objects in place of the embedded page's library and
  // ahead of the core library's own policy.
  const ninja = readFileSync(join(compilacion, 'build.ninja'), 'utf8');
  const regla = ninja.match(/^build src\/moltrex: \S+ ([^|\n]+)\|[^\n]*\n(?:  [^\n]*\n)*?  LINK_LIBRARIES = ([^\n]+)\n/m);
  if (!regla) throw new Error('no se encuentra cómo se enlaza src/moltrex en build.ninja');
  const objetos = regla[1].trim().split(/\s+/);
  const bibliotecas = regla[2]
    .trim()
    .split(/\s+/)
    .flatMap((b) => (b === 'src/libmoltrex_documentos.a' ? [join(salida, 'documentos.o')] : b === 'src/libmoltrex_nucleo.a' ? [join(salida, 'politica.o'), b] : [b]));
  const binario = join(salida, 'moltrex');
  execFileSync('nice', ['c++', '-g', ...objetos, '-o', binario, ...bibliotecas], { cwd: compilacion, stdio: 'inherit' });
  return binario;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  console.log(await construirAnfitrion(process.argv[2]));
}
