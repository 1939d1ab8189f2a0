import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Component } from 'vue';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import App from './App.vue';
import ConfiguracionVista from '../settings/ConfiguracionVista.vue';
import SesionesVista from '../sessions/SesionesVista.vue';
import LlamadaVista from '../views/LlamadaVista.vue';
import { CLAVE_CONFIGURACION, type Configuracion } from '../preferencias/configuracion';
import { CLAVE_INVITACION, cargarInvitacion } from '../preferencias/invitacion';
import { vozPorDefecto } from '../preferencias/voz';
import { pantallaSiguiente, type EventoDeVista, type Pantalla } from './pantallas';

const guardada: Configuracion = {
  nombre: 'Ana',
  microfonoId: 'mic-1',
  altavozId: 'out-1',
  supresionRuido: true,
  atajoSilenciar: 'Control+KeyM',
};

const INVITACION = 'moltrex1/127.0.0.1/oplVr1d-NjOkNBeP_84BnGdW5X7OzbRvxCigyr3UYFA/zkfVHOv5nquNG1NeStjscJ0MA9GsqXv240IsM6Ra-aY';

let envoltorio: VueWrapper | undefined;

// As the document starts: the stored invitation is loaded before the root is mounted.
async function arrancar(almacenado?: string, invitacion: string | null = INVITACION): Promise<VueWrapper> {
  if (almacenado !== undefined) localStorage.setItem(CLAVE_CONFIGURACION, almacenado);
  if (invitacion !== null) localStorage.setItem(CLAVE_INVITACION, invitacion);
  await cargarInvitacion();
  envoltorio = mount(App);
  return envoltorio;
}

const pantallaVisible = (w: VueWrapper) => w.findAll('[data-pantalla]').map((e) => e.attributes('data-pantalla'));

// The sessions screen asks the group's server for its list as it opens; no unit test reaches a
// server: the request stays unanswered.
beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('fetch', () => new Promise<never>(() => {}));
});
afterEach(() => {
  envoltorio?.unmount();
  vi.unstubAllGlobals();
});

describe('first screen', () => {
  it.each<[string, string | undefined, string | null, Pantalla]>([
    ['nothing stored', undefined, null, 'configuracion'],
    ['an invitation alone', undefined, INVITACION, 'configuracion'],
    ['a valid stored record and an invitation', JSON.stringify(guardada), INVITACION, 'sesiones'],
    ['a valid stored record without an invitation', JSON.stringify(guardada), null, 'configuracion'],
    ['a valid stored record and a stored text that is no invitation', JSON.stringify(guardada), INVITACION.slice(0, -1), 'configuracion'],
    ['a blank name', JSON.stringify({ ...guardada, nombre: ' \t ' }), INVITACION, 'configuracion'],
    ['a 25-character name', JSON.stringify({ ...guardada, nombre: ' abcdefghijklmnopqrstuvwxy ' }), INVITACION, 'configuracion'],
    ['an empty shortcut', JSON.stringify({ ...guardada, atajoSilenciar: '' }), INVITACION, 'configuracion'],
    ['text that is not JSON', '{roto', INVITACION, 'configuracion'],
  ])('%s opens %s', async (_caso, almacenado, invitacion, esperada) => {
    expect(pantallaVisible(await arrancar(almacenado, invitacion))).toEqual([esperada]);
  });

  it('hands the default record to the settings view when nothing is stored', async () => {
    const w = await arrancar();
    expect(w.findComponent(ConfiguracionVista).props('inicial')).toEqual({
      nombre: '',
      microfonoId: 'default',
      altavozId: 'default',
      supresionRuido: true,
      atajoSilenciar: '',
    });
  });

  it('gives the sessions view the stored name, capture constraints and output', async () => {
    const w = await arrancar(JSON.stringify(guardada));
    expect(w.findComponent(SesionesVista).props()).toEqual({
      nombre: 'Ana',
      altavozId: 'out-1',
      captura: {
        deviceId: 'mic-1',
        echoCancellation: true,
        noiseSuppression: true,
        autoGainControl: false,
        voiceIsolation: false,
      },
    });
  });
});

describe('transitions', () => {
  it.each<[Pantalla, EventoDeVista, Pantalla | null]>([
    ['configuracion', 'listo', 'sesiones'],
    ['configuracion', 'configurar', null],
    ['configuracion', 'unida', null],
    ['configuracion', 'salida', null],
    ['sesiones', 'configurar', 'configuracion'],
    ['sesiones', 'unida', 'llamada'],
    ['sesiones', 'listo', null],
    ['sesiones', 'salida', null],
    ['llamada', 'salida', 'sesiones'],
    ['llamada', 'listo', null],
    ['llamada', 'configurar', null],
    ['llamada', 'unida', null],
  ])('%s on %s goes to %s', (desde, evento, hacia) => {
    expect(pantallaSiguiente(desde, evento)).toBe(hacia);
  });

  it('on listo holds, saves and passes on the new record, then shows the sessions', async () => {
    const w = await arrancar();
    const nueva: Configuracion = {
      nombre: 'Beto',
      microfonoId: 'mic-2',
      altavozId: 'out-2',
      supresionRuido: false,
      atajoSilenciar: 'F8',
    };
    w.findComponent(ConfiguracionVista).vm.$emit('listo', nueva, false);
    await w.vm.$nextTick();

    expect(pantallaVisible(w)).toEqual(['sesiones']);
    expect(localStorage.getItem(CLAVE_CONFIGURACION)).toBe(
      '{"nombre":"Beto","microfonoId":"mic-2","altavozId":"out-2","supresionRuido":false,"atajoSilenciar":"F8"}',
    );
    expect(w.findComponent(SesionesVista).props()).toEqual({
      nombre: 'Beto',
      altavozId: 'out-2',
      captura: {
        deviceId: 'mic-2',
        echoCancellation: true,
        noiseSuppression: false,
        autoGainControl: false,
        voiceIsolation: false,
      },
    });
  });

  it('on listo with the document about to load again saves the record and keeps the same settings view', async () => {
    const w = await arrancar();
    const vista = w.findComponent(ConfiguracionVista).element;
    w.findComponent(ConfiguracionVista).vm.$emit('listo', guardada, true);
    await w.vm.$nextTick();

    expect(pantallaVisible(w)).toEqual(['configuracion']);
    expect(w.findComponent(ConfiguracionVista).element).toBe(vista);
    expect(JSON.parse(localStorage.getItem(CLAVE_CONFIGURACION) ?? 'null')).toEqual(guardada);
    expect(w.findComponent(SesionesVista).exists()).toBe(false);
  });

  it('walks sessions → settings → sessions → call → sessions, with a new view on every visit', async () => {
    localStorage.setItem(CLAVE_CONFIGURACION, JSON.stringify(guardada));
    const w = await arrancar();
    const vistas: unknown[] = [];
    const emitir = async (vista: Component, evento: string, ...carga: unknown[]) => {
      const c = w.findComponent(vista);
      vistas.push(c.vm);
      c.vm.$emit(evento, ...carga);
      // The call's screens come from the call's script, loaded on their first showing.
      await flushPromises();
    };

    await emitir(SesionesVista, 'configurar');
    expect(pantallaVisible(w)).toEqual(['configuracion']);
    expect(w.findComponent(ConfiguracionVista).props('inicial')).toEqual(guardada);

    // Unchanged record: still saved, still back to the sessions.
    localStorage.removeItem(CLAVE_CONFIGURACION);
    await emitir(ConfiguracionVista, 'listo', { ...guardada }, false);
    expect(pantallaVisible(w)).toEqual(['sesiones']);
    expect(JSON.parse(localStorage.getItem(CLAVE_CONFIGURACION) ?? 'null')).toEqual(guardada);

    const voz = { ...vozPorDefecto(), modo: 'pulsar' as const, atajoHablar: 'Space' };
    await emitir(SesionesVista, 'unida', voz);
    expect(pantallaVisible(w)).toEqual(['llamada']);
    // The call screen gets the voice choices the call joined with.
    expect(w.findComponent(LlamadaVista).props()).toEqual({ atajo: 'Control+KeyM', altavozId: 'out-1', voz });

    await emitir(LlamadaVista, 'salida');
    expect(pantallaVisible(w)).toEqual(['sesiones']);

    await emitir(SesionesVista, 'unida', vozPorDefecto());
    vistas.push(w.findComponent(LlamadaVista).vm);
    expect(new Set(vistas).size).toBe(vistas.length);
  });
});
