import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import LlamadaVista from './LlamadaVista.vue';
import type { EstadoDeLlamada, OyenteDeEstado, ParticipanteDeLlamada } from '../call/llamada';

const llamada = vi.hoisted(() => ({
  oyentes: new Set<(estado: unknown) => void>(),
  actual: null as unknown,
  salir: vi.fn<() => Promise<void>>(),
}));

vi.mock('../call/llamada', async (original) => {
  const real = await original<typeof import('../call/llamada')>();
  llamada.actual = real.estadoVacio;
  return {
    estadoVacio: real.estadoVacio,
    salir: llamada.salir,
    suscribirEstado: (oyente: OyenteDeEstado) => {
      const entrada = (estado: unknown) => oyente(estado as EstadoDeLlamada);
      llamada.oyentes.add(entrada);
      entrada(llamada.actual);
      return () => llamada.oyentes.delete(entrada);
    },
  };
});

function difundir(estado: EstadoDeLlamada): void {
  llamada.actual = estado;
  for (const oyente of llamada.oyentes) oyente(estado);
}

function persona(identidad: string, nombre: string, esLocal = false): ParticipanteDeLlamada {
  return {
    identidad,
    nombre,
    esLocal,
    hablando: false,
    nivel: 0,
    microfonoActivo: true,
    compartePantalla: false,
    pantallaConAudio: false,
  };
}

function enSala(...participantes: ParticipanteDeLlamada[]): EstadoDeLlamada {
  return { conectada: true, audioBloqueado: false, ensordecido: false, sala: 'sala-x7k2q9', participantes };
}

let w: VueWrapper | undefined;

function montar(): VueWrapper {
  w = mount(LlamadaVista, {
    props: { atajo: 'Control+KeyM', altavozId: 'default' },
    slots: { pantalla: '<section id="pantalla"></section>', chat: '<section id="chat"></section>' },
  });
  return w;
}

const filas = (v: VueWrapper) => v.findAll('li.fila').map((f) => f.text());

beforeEach(() => {
  llamada.oyentes.clear();
  llamada.salir.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  w?.unmount();
  w = undefined;
});

describe('call screen', () => {
  it('lists the current snapshot at once and follows every broadcast', async () => {
    difundir(enSala(persona('p-1', 'Ana', true), persona('p-2', 'Beto')));
    const v = montar();
    expect(filas(v)).toEqual(['Ana tú', 'Beto']);

    difundir(enSala(persona('p-1', 'Ana', true)));
    await v.vm.$nextTick();
    expect(filas(v)).toEqual(['Ana tú']);
  });

  it('shows names as plain text', () => {
    difundir(enSala(persona('p-1', '<b>Ana</b>', true)));
    const v = montar();
    expect(v.find('li.fila b').exists()).toBe(false);
    expect(filas(v)).toEqual(['<b>Ana</b> tú']);
  });

  it('places the two panels between the list and the button bar', () => {
    const v = montar();
    const orden = [...v.get('main').element.children].map((e) => e.id || e.className);
    expect(orden).toEqual(['panel rack', 'pantalla', 'chat', 'barra']);
  });

  it('sends salida only after the room has been left', async () => {
    let terminar!: () => void;
    llamada.salir.mockReturnValue(new Promise<void>((r) => (terminar = r)));
    const v = montar();
    await v.get('button.alarma').trigger('click');
    expect(v.get('button.alarma').text()).toBe('Salir');
    expect(llamada.salir).toHaveBeenCalledTimes(1);
    expect(v.emitted('salida')).toBeUndefined();

    terminar();
    await flushPromises();
    expect(v.emitted('salida')).toHaveLength(1);
  });

  it('stops listening when the view goes', () => {
    const v = montar();
    expect(llamada.oyentes.size).toBe(1);
    v.unmount();
    w = undefined;
    expect(llamada.oyentes.size).toBe(0);
  });
});
