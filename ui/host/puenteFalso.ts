// For tests: a host bridge that records what the page asks of it and lets a test emit
// host events and shortcut presses. It answers the shortcut check with `comprobar` (a
// system-wide shortcut unless a test says otherwise), every other command with null.
import { vi } from 'vitest';
import type { EventoDeAtajo, PuenteAnfitrion } from './anfitrion';

export function puenteFalso() {
  const oyentes = new Map<number, { evento: string; manejador: (carga: unknown) => void }>();
  const atajos = new Map<string, (e: EventoDeAtajo) => void>();
  let siguienteId = 1;
  const ajustes = { comprobar: (_atajo: string): unknown => ({ vigilar: null }) };
  const puente = {
    invocar: vi.fn(async (orden: string, argumentos: Record<string, unknown>): Promise<unknown> =>
      orden === 'comprobar_atajo' ? ajustes.comprobar(String(argumentos['atajo'])) : null,
    ),
    escuchar: vi.fn(async (evento: string, manejador: (carga: unknown) => void) => {
      const id = siguienteId++;
      oyentes.set(id, { evento, manejador });
      return id;
    }),
    dejarDeEscuchar: vi.fn(async (_evento: string, id: number) => {
      oyentes.delete(id);
    }),
    registrarAtajos: vi.fn(async (lista: string[], manejador: (e: EventoDeAtajo) => void) => {
      for (const a of lista) atajos.set(a, manejador);
    }),
    anularAtajos: vi.fn(async (lista: string[]) => {
      for (const a of lista) atajos.delete(a);
    }),
  } satisfies PuenteAnfitrion;
  const emitir = (evento: string, carga: unknown) => {
    for (const o of [...oyentes.values()]) if (o.evento === evento) o.manejador(carga);
  };
  const pulsar = (atajo: string, estado: EventoDeAtajo['estado']) => atajos.get(atajo)?.({ atajo, estado });
  return { puente, oyentes, atajos, emitir, pulsar, ajustes };
}
