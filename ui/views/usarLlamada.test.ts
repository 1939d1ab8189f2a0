import { describe, expect, it, vi } from 'vitest';
import { effectScope } from 'vue';
import { estadoVacio, type EstadoDeLlamada, type LlamadaDeLaVista, type OyenteDeEstado } from '../call/llamada';
import { vozPorDefecto } from '../preferencias/voz';
import { persona } from './personaDePrueba';
import { usarLlamada } from './usarLlamada';

vi.mock('../audio/tonos', async (original) => ({
  ...(await original<typeof import('../audio/tonos')>()),
  reproducir: vi.fn(async () => undefined),
}));

// A call object as the holder is handed one: its listeners, and every operation recorded.
function llamadaFalsa() {
  const oyentes = new Set<OyenteDeEstado>();
  const llamada = {
    suscribirEstado: vi.fn((oyente: OyenteDeEstado) => {
      oyentes.add(oyente);
      oyente(estadoVacio);
      return () => void oyentes.delete(oyente);
    }),
    fijarSilencio: vi.fn(async () => undefined),
    usarMicrofono: vi.fn(async () => undefined),
    fijarTeclaParaHablar: vi.fn(),
    fijarSordera: vi.fn(),
    cambiarVolumen: vi.fn(),
    fijarSilencioParaMi: vi.fn(),
    volumenDe: vi.fn(() => 0.4),
    activarAudio: vi.fn(async () => undefined),
    volverAEntrar: vi.fn(),
    salir: vi.fn(async () => undefined),
  } satisfies LlamadaDeLaVista;
  const difundir = (estado: EstadoDeLlamada) => oyentes.forEach((o) => o(estado));
  return { llamada, oyentes, difundir };
}

describe('usarLlamada with the call it is given', () => {
  it("follows that call's snapshots, drives that call, and lets go of it when its scope ends", async () => {
    const { llamada, oyentes, difundir } = llamadaFalsa();
    const alcance = effectScope();
    const h = alcance.run(() => usarLlamada('', 'default', vozPorDefecto(), llamada))!;
    expect(oyentes.size).toBe(1);

    difundir({ ...estadoVacio, conectada: true, participantes: [persona('yo', 'Ana', true)] });
    expect(h.silenciado.value).toBe(false);
    await h.alternarSilencio();
    expect(llamada.fijarSilencio).toHaveBeenCalledWith(true);
    h.alternarSordera();
    expect(llamada.fijarSordera).toHaveBeenCalledWith(true);
    h.cambiarVolumen('beto', 0.4);
    h.fijarSilencioParaMi('beto', true);
    expect([h.volumenDe('beto'), llamada.cambiarVolumen.mock.calls, llamada.fijarSilencioParaMi.mock.calls]).toEqual([
      0.4,
      [['beto', 0.4]],
      [['beto', true]],
    ]);
    await h.usarMicrofono();
    await h.activarAudio();
    await h.salir();
    expect([llamada.usarMicrofono, llamada.activarAudio, llamada.salir].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);

    alcance.stop();
    expect(oyentes.size).toBe(0);
  });
});
