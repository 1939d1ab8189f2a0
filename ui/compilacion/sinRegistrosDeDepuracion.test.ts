// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { transformWithEsbuild } from 'vite';
import type { TransformResult } from 'rollup';
import { sinRegistrosDeDepuracion } from './sinRegistrosDeDepuracion';

const DEL_CLIENTE = '/ui/node_modules/livekit-client/dist/core/room/Ejemplo.mjs';

// The plugin's transform, then the minifier the build uses.
async function compilar(codigo: string, id = DEL_CLIENTE): Promise<string> {
  const transformar = sinRegistrosDeDepuracion().transform as (codigo: string, id: string) => TransformResult;
  const resultado = transformar(codigo, id);
  const marcado = (typeof resultado === 'object' && resultado?.code) || codigo;
  return (await transformWithEsbuild(marcado, 'ejemplo.js', { minify: true, format: 'esm' })).code;
}

describe('sin registros de depuración', () => {
  it.each([
    ['this.log.debug', 'export class A { f() { this.log.debug("paso", { a: this.a }); return 1; } }'],
    ['log.debug', 'export function f(log) { log.debug("paso"); return 1; }'],
    ['this.iceLog.debug', 'export class A { f() { this.iceLog.debug("ice"); return 1; } }'],
    ['livekitLogger.trace', 'export function f(livekitLogger) { livekitLogger.trace("t"); return 1; }'],
  ])('leaves out %s', async (_llamada, codigo) => {
    const salida = await compilar(codigo);
    expect(salida).not.toMatch(/\.(debug|trace)\(/);
  });

  it('keeps an argument that does something, and the levels that print', async () => {
    const salida = await compilar(
      'export class A { f() { this.log.debug("n", this.siguiente()); this.log.info("visto"); this.log.warn("ojo"); } }',
    );
    expect(salida).toContain('this.siguiente()');
    expect(salida).not.toContain('.debug(');
    expect(salida).toContain('.info("visto")');
    expect(salida).toContain('.warn("ojo")');
  });

  it('keeps a call whose value is used, and code outside the media client', async () => {
    expect(await compilar('export const f = (log) => log.debug("x");')).toContain('.debug("x")');
    expect(await compilar('export function f(log) { log.debug("propio"); }', '/ui/call/llamada.ts')).toContain('.debug("propio")');
  });
});
