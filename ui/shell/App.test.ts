import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Component } from 'vue';
import { mount, type VueWrapper } from '@vue/test-utils';
import App from './App.vue';
import ConfiguracionVista from '../settings/ConfiguracionVista.vue';
import SesionesVista from '../sessions/SesionesVista.vue';
import LlamadaVista from '../views/LlamadaVista.vue';
import { CLAVE_CONFIGURACION, type Configuracion } from '../settings/configuracion';
import { pantallaSiguiente, type EventoDeVista, type Pantalla } from './pantallas';

const guardada: Configuracion = {
  nombre: 'Ana',
  microfonoId: 'mic-1',
  altavozId: 'out-1',
  supresionRuido: true,
  atajoSilenciar: 'Control+KeyM',
};

let envoltorio: VueWrapper | undefined;

function arrancar(almacenado?: string): VueWrapper {
  if (almacenado !== undefined) localStorage.setItem(CLAVE_CONFIGURACION, almacenado);
  envoltorio = mount(App);
  return envoltorio;
}

const pantallaVisible = (w: VueWrapper) =>
  w.findAll('[data-pantalla]').map((e) => e.attributes('data-pantalla'));

beforeEach(() => localStorage.clear());
afterEach(() => envoltorio?.unmount());

describe('first screen', () => {
  it.each<[string, string | undefined, Pantalla]>([
    ['nothing stored', undefined, 'configuracion'],
    ['a valid stored record', JSON.stringify(guardada), 'sesiones'],
    ['a blank name', JSON.stringify({ ...guardada, nombre: ' \t ' }), 'configuracion'],
    ['a 25-character name', JSON.stringify({ ...guardada, nombre: ' abcdefghijklmnopqrstuvwxy ' }), 'configuracion'],
    ['an empty shortcut', JSON.stringify({ ...guardada, atajoSilenciar: '' }), 'configuracion'],
    ['text that is not JSON', '{roto', 'configuracion'],
  ])('%s opens %s', (_caso, almacenado, esperada) => {
    expect(pantallaVisible(arrancar(almacenado))).toEqual([esperada]);
  });

  it('hands the default record to the settings view when nothing is stored', () => {
    const w = arrancar();
    expect(w.findComponent(ConfiguracionVista).props('inicial')).toEqual({
      nombre: '',
      microfonoId: 'default',
      altavozId: 'default',
      supresionRuido: true,
      atajoSilenciar: '',
    });
  });

  it('gives the sessions view the stored name, capture constraints and output', () => {
    const w = arrancar(JSON.stringify(guardada));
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
    const w = arrancar();
    const nueva: Configuracion = {
      nombre: 'Beto',
      microfonoId: 'mic-2',
      altavozId: 'out-2',
      supresionRuido: false,
      atajoSilenciar: 'F8',
    };
    w.findComponent(ConfiguracionVista).vm.$emit('listo', nueva);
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

  it('walks sessions → settings → sessions → call → sessions, with a new view on every visit', async () => {
    localStorage.setItem(CLAVE_CONFIGURACION, JSON.stringify(guardada));
    const w = arrancar();
    const vistas: unknown[] = [];
    const emitir = async (vista: Component, evento: string, ...carga: unknown[]) => {
      const c = w.findComponent(vista);
      vistas.push(c.vm);
      c.vm.$emit(evento, ...carga);
      await w.vm.$nextTick();
    };

    await emitir(SesionesVista, 'configurar');
    expect(pantallaVisible(w)).toEqual(['configuracion']);
    expect(w.findComponent(ConfiguracionVista).props('inicial')).toEqual(guardada);

    // Unchanged record: still saved, still back to the sessions.
    localStorage.removeItem(CLAVE_CONFIGURACION);
    await emitir(ConfiguracionVista, 'listo', { ...guardada });
    expect(pantallaVisible(w)).toEqual(['sesiones']);
    expect(JSON.parse(localStorage.getItem(CLAVE_CONFIGURACION) ?? 'null')).toEqual(guardada);

    await emitir(SesionesVista, 'unida');
    expect(pantallaVisible(w)).toEqual(['llamada']);
    expect(w.findComponent(LlamadaVista).props()).toEqual({ atajo: 'Control+KeyM', altavozId: 'out-1' });

    await emitir(LlamadaVista, 'salida');
    expect(pantallaVisible(w)).toEqual(['sesiones']);

    await emitir(SesionesVista, 'unida');
    vistas.push(w.findComponent(LlamadaVista).vm);
    expect(new Set(vistas).size).toBe(vistas.length);
  });
});
